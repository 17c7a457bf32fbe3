#pragma once
// The options window's Internet and Update pages without their widgets: the download
// through the automatic updater, the news page, and running an update program from the
// product folder, the program folder, a diskette or a chosen folder. An update program
// runs only when its signature verifies and it is not older than a build installed
// before; once it has started, the console ends at once, and when it cannot start, the
// console says so and stays.
// The pages (update_pages.h) show this state and hand the user's actions to it.
#include <functional>
#include <string>
#include <vector>

#include "wd/console/tools_options.h"

namespace wd::console {

enum class UpdateSource { File, Diskette, Path };

// What the pages ask of the world outside the console; tests put stand-ins here.
struct TUpdateOutside {
    // Starts a program from its argument vector and waits for its end, handling no
    // window message meanwhile.
    std::function<void(const std::vector<std::string>& argv)> RunAndWait;
    // Runs a verified update program; true when it started. Otherwise the console stays,
    // and the reason was shown.
    std::function<bool(const std::string& path)> RunUpdate;
    // Ends the console at once with exit code 0: nothing of the program body that
    // follows runs, the engine's release included.
    std::function<void()> EndConsole;
    std::function<bool(const std::string& url)> OpenUrl;
    // The folder browser under a caption (with CD-ROM drives); true with the chosen
    // folder.
    std::function<bool(const std::string& caption, const std::string& start, std::string& chosen)>
        BrowseFolder;
};

// The console's own: RunProcess, RunVerifiedUpdate with the refusal box, an immediate
// exit and OpenUrl; the pages add the folder browser, which is a window.
TUpdateOutside ConsoleUpdateOutside();

class TToolsUpdate : public TToolsPageHooks {
public:
    TToolsUpdate(TToolsOptions& window, TUpdateOutside outside);

    // The Update page's controls.
    UpdateSource Source = UpdateSource::File;
    std::string ebxPath;
    bool ebxPathEnabled = false;
    bool btnBrowseUpdEnabled = false;
    // The path edit asks for the focus; the page clears it once it has moved it.
    bool FocusPath = false;

    // The Update page's opening step, run at each opening of the window.
    void Opening() override;
    // The window's pages in front: the focus rule looks at it.
    ToolsPage ActivePage() const { return window_.ActivePage; }
    // The click rule of the three radio buttons.
    void UpdateSourceControls();
    void SelectSource(UpdateSource source);
    // Browse with the caption of the page's label.
    void btnBrowseUpdClick(const std::string& caption);
    void btnUpdateClick();
    void btnDownloadClick();
    void btnNewsClick();

    // The file "from file", "from diskette" or "from path" names.
    std::string SourceFile() const;

private:
    // Runs the update program at Path once it opens for reading; true when the console
    // ended.
    bool RunWhenPresent(const std::string& path, bool reportMissing);

    TToolsOptions& window_;
    TUpdateOutside outside_;
};

} // namespace wd::console
