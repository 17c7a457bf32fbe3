#pragma once
// The options window's Internet and Update pages. The rules are TToolsUpdate's
// (tools_update.h); these pages wire the controls to them.
#include <QWidget>

#include "wd/console/tools_update.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wd::console {

class TfrmTools;

class TInternetPage : public QWidget {
    Q_OBJECT
public:
    TInternetPage(TToolsUpdate& update);

    QGroupBox* grpDownload;
    QLabel* imgDownload;
    QLabel* lblDownload;
    QPushButton* btnDownload;
    QGroupBox* grpNews;
    QLabel* imgNews;
    QLabel* lblNews;
    QPushButton* btnNews;
};

class TUpdatePage : public QWidget, public TToolsPageHooks {
    Q_OBJECT
public:
    TUpdatePage(TfrmTools& window, TUpdateOutside outside);

    QLabel* lblUpdate;
    QLabel* imUpdDownload;
    QRadioButton* rbtFile;
    QRadioButton* rbtDiskette;
    QRadioButton* rbtPath;
    QLineEdit* ebxPath;
    QPushButton* btnBrowseUpd;
    QPushButton* btnUpdate;

    TToolsUpdate& Update() { return update_; }
    void Refresh();

    void Opening() override;

private:
    TToolsUpdate update_;
    bool refreshing_ = false;
};

// Puts both pages into the options window; Outside defaults to the console's own.
void AddUpdatePages(TfrmTools& window, TUpdateOutside outside = ConsoleUpdateOutside());

} // namespace wd::console
