#pragma once
// The options window: a picture strip, the page control pag1 and the buttons Help, OK
// and Cancel. It is created once and shown modally any number of times; each showing
// loads the settings again. The Options page is built here; the other pages join with
// AddPage.
#include <QDialog>
#include <array>
#include <string>

#include "wd/console/tools_options.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace wd::console {

class TfrmTools : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTools(QWidget* parent = nullptr);

    QLabel* bmpLogo;
    QTabWidget* pag1;
    QWidget* tabOptions;
    QGroupBox* grpReport;
    QCheckBox* cbxReport;
    QGroupBox* grpRepType;
    QRadioButton* rbtFull;
    QRadioButton* rbtBrief;
    QCheckBox* cbxLimited;
    QLabel* lbldmy;
    QLineEdit* ebxKbytes;
    QLabel* lblKbytes;
    QPushButton* btnHelp;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    // The picture of the Virus List page, loaded at creation; the page adopts it.
    QLabel* imgList;

    TToolsOptions& State() { return state_; }

    // Puts a page into its place among the five (its object name should be the page's
    // control name: tabList, tabPassword, tabInternet, tabUpdate). Its caption is
    // MsgText of CaptionKey; Hooks (not owned, may be null) join the window's steps.
    void AddPage(ToolsPage page, QWidget* widget, const std::string& captionKey,
                 TToolsPageHooks* hooks);
    // Brings a page to the front without asking pag1Changing (the steps of the window).
    void ShowPage(ToolsPage page);

    // The opening steps; they run each time the window is shown.
    void FormActivate();
    void btnOKClick();
    void btnHelpClick();
    // Shows the state: report group, enabled controls, the page in front, focus.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void PlaceKbytes();
    void CurrentChanged(int index);
    ToolsPage PageAt(int index) const;
    int IndexOf(ToolsPage page) const;

    TToolsOptions state_;
    std::array<QWidget*, kToolsPageCount> pages_{};
    int shownIndex_ = 0;
    bool refreshing_ = false;
};

} // namespace wd::console
