#pragma once
// The report window: a thin layer that shows ReportLogic's report and controls and passes
// the user's choices to it. The list is a view on a model over the logic's rows.
#include <QAbstractTableModel>
#include <QDialog>
#include <QPrinter>
#include <functional>
#include <map>
#include <memory>

#include "wd/monitor/report_logic.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace wd::monitor {

// The rows of a report as a table; texts shown through the code page. The model
// counts what it has told the view, so that it can tell it of changes after the report
// has made them.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportTableModel(const GatewayReport& report, QObject* parent = nullptr)
        : QAbstractTableModel(parent), report_(report) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The report changed its columns (a read): the view starts anew.
    void Reset();
    // The report changed its rows only (their order, or rows taken out or put back): the
    // view keeps its columns and their widths.
    void RowsChanged();

private:
    const GatewayReport& report_;
    int rows_ = 0;
    int columns_ = 0;
};

// Lets the user choose a printer; null when the choice was cancelled.
using PrinterChooser = std::function<std::unique_ptr<QPrinter>(QWidget* parent)>;
// Qt's print dialog (which offers a PDF file when no printer is set up).
std::unique_ptr<QPrinter> ChoosePrinterWithDialog(QWidget* parent);

class TReportFrm : public QDialog {
    Q_OBJECT
public:
    TReportFrm(ReportFiles& files, const TextCollator& collator, QWidget* parent = nullptr);
    ~TReportFrm() override;

    ReportLogic& Logic() { return logic_; }
    ReportTableModel& Model() { return *model_; }

    QComboBox* RepNameCmb;
    QPushButton* SaveBtn;
    QPushButton* ReloadFullBtn;
    QPushButton* ReloadFilterBtn;
    QPushButton* PrintBtn;
    QPushButton* DeleteBtn;
    QLabel* LineCountLbl;
    QLabel* QueryLbl;
    QComboBox* FieldCmb;
    QComboBox* ActionCmb;
    QComboBox* ValueCmb;
    QPushButton* FilterBtn;
    QPushButton* UndoBtn;
    QTableView* ReportVew;
    QLabel* LblPleaseWait;
    // Hidden: the keywords and the report file of each report name.
    QListWidget* FilterLst;
    QComboBox* RepFileCmb;

    PrinterChooser choosePrinter = ChoosePrinterWithDialog;

    // Shows the logic's state in the controls.
    void Refresh();
    // The number of pages the last print job had (0: nothing printed).
    int PrintedPages() const { return printedPages_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    template <class F> void Run(F&& rule);
    void Busy(bool on);
    void PrintBtnClick();
    // Shows the items in a drop-down list, refilling it only when they changed.
    void SetItems(QComboBox* box, const StringList& items, int index);
    // The list's rows and, after a read, its columns with the widths that fit their
    // captions.
    void ShowReport();

    ReportLogic logic_;
    ReportTableModel* model_;
    unsigned shownReads_ = 0;
    bool refreshing_ = false;
    int printedPages_ = 0;
    // The items each drop-down list shows, as the logic gave them.
    std::map<const QComboBox*, StringList> shownItems_;
};

} // namespace wd::monitor
