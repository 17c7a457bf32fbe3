#pragma once
// The extension-list editor window.
#include <QDialog>
#include <cstdint>

#include "wd/console/config_record.h"
#include "wd/console/ext_list.h"

class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;

namespace wd::console {

// Edits an extension table (its count and its entries, such as ConfigRecord.RtExtCount
// with ConfigRecord.RtExtensions) in the modal window TfrmExt. True when the user closed
// it with OK: the table has been written from the list. False after Cancel: the table
// is untouched.
bool EditExtensions(uint8_t& count, char (&entries)[kExtensionSlots][kExtensionSize]);

class TfrmExt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExt(std::vector<std::string> lines, QWidget* parent = nullptr);

    QLineEdit* ebxExt;
    QListView* lbxExt;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    TExtList& State() { return state_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    // Shows the state: list, selection, edit line, enabled buttons, default, focus.
    void Refresh();
    std::vector<bool> ViewSelection() const;

    TExtList state_;
    QStringListModel* model_;
    bool refreshing_ = false;
};

} // namespace wd::console
