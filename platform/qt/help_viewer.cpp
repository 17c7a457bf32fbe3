// The in-process help viewer: a text browser over our own HTML help files.
#include "wd/platform/help.h"
#include "wd/platform/whole_file.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "wd/platform/drives.h"
#include "wd/platform/errors.h"

namespace wd::platform {

namespace {

std::mutex g_presenterLock;
HelpPresenter g_presenter;
QPointer<QWidget> g_viewer;

class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setObjectName("HelpViewer");
        setAttribute(Qt::WA_DeleteOnClose, false);
        browser_ = new QTextBrowser(this);
        browser_->setObjectName("txtHelp");
        browser_->setOpenLinks(true);
        browser_->setOpenExternalLinks(false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser_);
        resize(520, 420);
    }
    QTextBrowser* browser_;
};

bool ReadWhole(const std::string& hostPath, std::string& text) {
    std::optional<std::string> read = ReadWholeFile(hostPath);
    if (read)
        text = std::move(*read);
    return read.has_value();
}

// An anchor is written either way; the number must stand alone between the quotes.
bool HasAnchor(const std::string& html, int32_t context) {
    const std::string n = std::to_string(context);
    return html.find("name=\"" + n + "\"") != std::string::npos ||
           html.find("id=\"" + n + "\"") != std::string::npos;
}

bool AppendLog(const char* logFile, const std::string& helpFile, int32_t context) {
    std::ofstream out(logFile, std::ios::app | std::ios::binary);
    out << helpFile << '\t' << context << '\n';
    return static_cast<bool>(out);
}

} // namespace

HelpPresenter SetHelpPresenter(HelpPresenter presenter) {
    std::lock_guard lock(g_presenterLock);
    std::swap(g_presenter, presenter);
    return presenter;
}

QWidget* HelpViewer() {
    return g_viewer.data();
}

bool ShowHelp(const std::string& helpFile, int32_t context) {
    if (const char* log = std::getenv("WD_HELP_LOG"); log && *log)
        return AppendLog(log, helpFile, context);
    HelpPresenter presenter;
    {
        std::lock_guard lock(g_presenterLock);
        presenter = g_presenter;
    }
    if (presenter) {
        presenter(helpFile, context);
        return true;
    }

    const std::string host = ResolvePath(helpFile);
    std::string html;
    if (host.empty())
        return false;
    if (!ReadWhole(host, html)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!g_viewer)
        g_viewer = new HelpWindow;
    auto* window = static_cast<HelpWindow*>(g_viewer.data());

    // Opened from a modal window, the viewer must be modal itself to take input; it
    // does not block the caller, which has already returned when the user reads.
    QWidget* modal = QApplication::activeModalWidget();
    const Qt::WindowModality wanted =
        modal && modal != window ? Qt::ApplicationModal : Qt::NonModal;
    if (window->windowModality() != wanted) {
        window->hide();
        window->setWindowModality(wanted);
    }

    QTextBrowser* browser = window->browser_;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(host));
    if (browser->source() != url)
        browser->setSource(url, QTextDocument::HtmlResource);
    else
        browser->reload();
    window->setWindowTitle(browser->documentTitle());
    window->show();
    window->raise();
    window->activateWindow();
    // Scrolling needs the laid-out document, so it comes after the window is shown.
    if (context != 0 && HasAnchor(html, context))
        browser->scrollToAnchor(QString::number(context));
    else
        browser->verticalScrollBar()->setValue(0);
    return true;
}

} // namespace wd::platform
