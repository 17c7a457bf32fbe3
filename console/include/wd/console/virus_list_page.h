#pragma once
// The options window's Virus List page: the list of known viruses on a model, filtered
// by type through a proxy, with the search box, the selected entry's flags and the
// counts. The rules are TToolsVirusList's (tools_virus_list.h); this page wires the
// controls to them.
#include <QWidget>

#include "wd/console/tools_virus_list.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;

namespace wd::console {

class TfrmTools;
class TVirusListModel;
class TVirusTypeProxy;

class TVirusListPage : public QWidget, public TToolsPageHooks, private TVirusListHooks {
    Q_OBJECT
public:
    explicit TVirusListPage(TfrmTools& window);
    ~TVirusListPage() override;

    QLabel* lblVirusType;
    QComboBox* cobVirusType;
    QLabel* lblList;
    QListView* lbxListNames;
    QLabel* lblSearch;
    QLineEdit* ebxSearch;
    QLabel* lblVirusName;
    QLabel* imgList;
    QGroupBox* grpVirusInfects;
    QCheckBox* cbxCOM;
    QCheckBox* cbxEXE;
    QCheckBox* cbxMBR;
    QCheckBox* cbxDOS;
    QGroupBox* grpVirusType;
    QCheckBox* cbxDestructive;
    QCheckBox* cbxTroj;
    QCheckBox* cbxStealth;
    QCheckBox* cbxResident;
    QCheckBox* cbxEncrypted;
    QCheckBox* cbxCommon;
    QGroupBox* grpGeneral;
    QLabel* lblTableVersionT;
    QLabel* lblTableVersion;
    QLabel* lblNumOfVirusesT;
    QLabel* lblNumOfViruses;
    QLabel* lblMutationsT;
    QLabel* lblMutations;
    QLabel* lblTotalT;
    QLabel* lblTotal;
    QTimer* tmrList;

    TToolsVirusList& List() { return list_; }
    // Shows the state of the list's rules.
    void Refresh();

    void Opening() override;
    void Entered() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LinesCleared() override;
    void LinesAdded(bool pump) override;
    void BusyCursor(bool on) override;
    void StartTimer() override;
    void SyncModels();
    void FocusChanged(QWidget* old, QWidget* now);
    void LineClicked(int row);

    TfrmTools& window_;
    TToolsVirusList list_;
    TVirusListModel* model_;
    TVirusTypeProxy* proxy_;
    bool refreshing_ = false;
};

// Puts the Virus List page into the options window.
TVirusListPage* AddVirusListPage(TfrmTools& window);

} // namespace wd::console
