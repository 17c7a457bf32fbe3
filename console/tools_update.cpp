/*
 * Connects the console's update page to the programs and services outside it, and runs an update
 * from there. ConsoleUpdateOutside fills a TUpdateOutside with callbacks that start a program, run
 * a verified update copy, end the console and open a web address. TToolsUpdate keeps that set and
 * calls the outside only through it. The page picks a source: the program's own folder, drive A or
 * a typed path. SourceFile joins that folder with the window's UpdateProgram, and RunWhenPresent
 * checks that the file opens before it hands the file to RunUpdate.
 */
#include "wd/console/tools_update.h"

#include <unistd.h>

#include <cstdio>

#include "wd/common/message_table.h"
#include "wd/common/paths.h"
#include "wd/common/registry_values.h"
#include "wd/common/settings.h"
#include "wd/common/strings.h"
#include "wd/console/config_file.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"
#include "wd/console/update_runner.h"
#include "wd/platform/debug_sink.h"
#include "wd/platform/process.h"

namespace wd::console {

TUpdateOutside ConsoleUpdateOutside() {
    TUpdateOutside o;
    o.RunAndWait = [](const std::vector<std::string>& argv) { platform::RunProcess(argv); };
    o.RunUpdate = [](const std::string& path) {
        // Verification, the private copy and its start all happen in RunVerifiedUpdate. The mark
        // is checked in ProductFolder, and the copy goes to the first of UpdateCopyPlaces that
        // accepts it.
        const UpdateRunResult r = RunVerifiedUpdate(path, ProductFolder, UpdateCopyPlaces());
        if (r.run == UpdateRun::Started)
            return true;
        std::string line, key;
        if (r.run == UpdateRun::NotStarted) {
            line = path + " not started (error " + std::to_string(r.error) + ")";
            key = "UpdateNotStarted";
        } else if (r.run == UpdateRun::FolderLocked) {
            line = path + " not run: " + ProductFolder + " stayed locked by another program";
            key = "UpdateFolderLocked";
        } else {
            line = path + " refused: " + std::string(common::TrailerStatusText(r.reason));
            switch (common::RefusalKindOf(r.reason)) {
            case common::RefusalKind::Older:
                key = "UpdateOlder";
                break;
            case common::RefusalKind::MarkDamaged:
                key = "UpdateMarkDamaged";
                break;
            case common::RefusalKind::NotVerified:
                key = "UpdateNotVerified";
                break;
            }
        }
        // Each failure is reported three ways: on standard error, on the debug output and in a
        // message box.
        std::fprintf(stderr, "wdfw: %s\n", line.c_str());
        platform::OutputDebugString("wdfw: " + line + "\r\n");
        ShowError(path + " - " + common::MsgText(key), 0);
        return false;
    };
    o.EndConsole = [] {
        std::fflush(nullptr);
        // _exit skips stdio's own flushing and all destructors, so the buffered output is flushed
        // just before it.
        _exit(0);
    };
    o.OpenUrl = [](const std::string& url) { return common::OpenUrl(url); };
    return o;
}

TToolsUpdate::TToolsUpdate(TToolsOptions& window, TUpdateOutside outside)
    : window_(window), outside_(std::move(outside)) {}

void TToolsUpdate::Opening() {
    Source = UpdateSource::File;
    ebxPath = common::DelBackslash(common::ExeRelPath(""));
    UpdateSourceControls();
}

void TToolsUpdate::UpdateSourceControls() {
    // Both controls follow the source and are enabled only for a typed path.
    ebxPathEnabled = btnBrowseUpdEnabled = Source == UpdateSource::Path;
    if (window_.ActivePage == ToolsPage::Update && ebxPathEnabled)
        FocusPath = true;
}

void TToolsUpdate::SelectSource(UpdateSource source) {
    Source = source;
    UpdateSourceControls();
}

void TToolsUpdate::btnBrowseUpdClick(const std::string& caption) {
    // ConsoleUpdateOutside sets no BrowseFolder, so with that set of callbacks the button does
    // nothing.
    if (!outside_.BrowseFolder)
        return;
    std::string chosen;
    // The path takes the chosen folder only when the dialog reports a choice. A cancel leaves the
    // old path.
    if (outside_.BrowseFolder(caption, ebxPath, chosen)) {
        ebxPath = chosen;
        FocusPath = true;
    }
}

std::string TToolsUpdate::SourceFile() const {
    std::string folder;
    switch (Source) {
    case UpdateSource::File:
        folder = common::ExeRelPath("");
        break;
    case UpdateSource::Diskette:
        folder = "A:\\";
        break;
    case UpdateSource::Path:
        folder = ebxPath;
        break;
    }
    return common::ShortStr(common::AddBackslash(folder) + window_.UpdateProgram);
}

bool TToolsUpdate::RunWhenPresent(const std::string& path, bool reportMissing) {
    // A file that cannot be opened for reading is never handed to the updater.
    if (!TestOpen(path, OPEN_READ)) {
        if (reportMissing)
            ReportIoError(path, mbOk);
        return false;
    }
    if (!outside_.RunUpdate(path))
        return false;
    // This is reached only after the update started. With ConsoleUpdateOutside's callback the
    // process ends here, so the true below is returned only with other callbacks.
    outside_.EndConsole();
    return true;
}

void TToolsUpdate::btnUpdateClick() {
    RunWhenPresent(SourceFile(), true);
}

void TToolsUpdate::btnDownloadClick() {
    // Two arguments, never a command line: a blank in a path cannot make another program.
    outside_.RunAndWait(
        {ProductPath(common::LocalText("Files", "WDFTP.EXE")), window_.UpdateProgram});
    // The downloader has already been waited for. Its result is judged only by whether the update
    // program now exists in the product folder, and a missing program is not reported.
    RunWhenPresent(ProductPath(window_.UpdateProgram), false);
}

void TToolsUpdate::btnNewsClick() {
    outside_.OpenUrl(common::LocalText("Wardmere_Internet", "httpNews"));
}

} // namespace wd::console
