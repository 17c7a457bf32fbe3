/*
 * Builds the Internet and Update pages of the Tools window and joins both to the one TToolsUpdate
 * held by the Update page. AddUpdatePages creates the Update page first, so the Internet page's
 * buttons can bind to its update object, and then adds both tabs. Only the Update page is passed
 * as page hooks. As in the Tools window, each signal forwards into update_ and Refresh writes the
 * state back while refreshing_ is raised.
 */
#include "wd/console/update_pages.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "wd/common/fit_label.h"
#include "wd/console/brsdir.h"
#include "wd/console/console_switches.h"
#include "wd/console/form_setup.h"
#include "wd/console/pictures.h"
#include "wd/console/tools.h"
#include "wd/platform/codepage.h"

namespace wd::console {

namespace pf = wd::platform;

namespace {

// Within each group: the picture at the left, the text from 56 (8 without pictures) to
// 8 pixels before the button, the button at 262.
constexpr int kButtonLeft = 262;
constexpr int kTextLeft = 56;
constexpr int kTextLeftNoBitmaps = 8;

// A fixed 32x32 label showing one drawn picture.
QLabel* Picture32(QWidget* parent, const char* name, Picture picture, int x, int y) {
    auto* label = Named(new QLabel(parent), name);
    label->setGeometry(x, y, 32, 32);
    label->setPixmap(BuiltInPicture(picture));
    return label;
}

// One group of the Internet page: picture, wrapped text and button.
void MakeGroup(QWidget* page, int top, const char* groupName, const char* captionKey, int32_t help,
               const char* imgName, Picture picture, const char* lblName, const char* textKey,
               const char* btnName, QGroupBox*& group, QLabel*& img, QLabel*& lbl,
               QPushButton*& btn) {
    // The same caption key gives both the group title and the button text.
    group = Named(new QGroupBox(MsgQ(captionKey), page), groupName);
    group->setGeometry(12, top, 372, 96);
    SetHelpContext(group, help);
    img = Picture32(group, imgName, picture, 12, 24);
    img->setVisible(!NoBitmaps);
    const int left = NoBitmaps ? kTextLeftNoBitmaps : kTextLeft;
    lbl = Named(new QLabel(group), lblName);
    lbl->move(left, 24);
    // The wrap width is 262-56-8 = 198 pixels with pictures and 262-8-8 = 246 without.
    common::FitLabel(lbl, MsgQ(textKey), static_cast<uint16_t>(kButtonLeft - left - 8));
    btn = Named(new QPushButton(MsgQ(captionKey), group), btnName);
    btn->setGeometry(kButtonLeft, 24, 96, 25);
}

} // namespace

TInternetPage::TInternetPage(TToolsUpdate& update) {
    setObjectName("tabInternet");
    SetHelpContext(this, 116);
    MakeGroup(this, 10, "grpDownload", "Download", 530, "imgDownload", Picture::Download,
              "lblDownload", "Online Download", "btnDownload", grpDownload, imgDownload,
              lblDownload, btnDownload);
    MakeGroup(this, 116, "grpNews", "News", 531, "imgNews", Picture::News, "lblNews", "Online News",
              "btnNews", grpNews, imgNews, lblNews, btnNews);
    // Both handlers hold the update object by reference, so they rely on the Update page that owns
    // it staying alive.
    connect(btnDownload, &QPushButton::clicked, this, [&update] { update.btnDownloadClick(); });
    connect(btnNews, &QPushButton::clicked, this, [&update] { update.btnNewsClick(); });
}

TUpdatePage::TUpdatePage(TfrmTools& window, TUpdateOutside outside)
    : update_(window.State(), [&] {
          if (!outside.BrowseFolder)
              outside.BrowseFolder = [](const std::string& caption, const std::string& start,
                                        std::string& chosen) {
                  BrowseCaption = caption;
                  return BrowseFolder(start, 1, chosen);
              };
          return std::move(outside);
      }()) {
    setObjectName("tabUpdate");
    SetHelpContext(this, 139);
    lblUpdate = Named(new QLabel(MsgQ("Choose source"), this), "lblUpdate");
    lblUpdate->move(12, 12);
    lblUpdate->adjustSize();
    imUpdDownload = Picture32(this, "imUpdDownload", Picture::Download, 12, 40);

    // The member pointer lets one loop create and store all three radio buttons.
    struct Source {
        QRadioButton* TUpdatePage::*control;
        const char* name;
        const char* key;
        int32_t help;
        UpdateSource source;
    } sources[] = {
        {&TUpdatePage::rbtFile, "rbtFile", "from file", 548, UpdateSource::File},
        {&TUpdatePage::rbtDiskette, "rbtDiskette", "from diskette", 533, UpdateSource::Diskette},
        {&TUpdatePage::rbtPath, "rbtPath", "from path", 533, UpdateSource::Path},
    };
    // Each button sits 24 pixels below the last, starting at y 40, so after the loop y is 112,
    // where the path row goes.
    int y = 40;
    for (const Source& s : sources) {
        auto* button = Named(new QRadioButton(MsgQ(s.key), this), s.name);
        button->move(56, y);
        button->adjustSize();
        SetHelpContext(button, s.help);
        // Copied so that each handler captures its own source by value.
        const UpdateSource source = s.source;
        // The click rule of all three: a source chosen by the user or set by the page.
        connect(button, &QRadioButton::toggled, this, [this, source](bool on) {
            // The button turning off is ignored; the one turning on carries the choice.
            if (!on || refreshing_)
                return;
            update_.SelectSource(source);
            Refresh();
        });
        this->*s.control = button;
        y += 24;
    }
    ebxPath = Named(new QLineEdit(this), "ebxPath");
    ebxPath->setGeometry(76, y, 250, 21);
    ebxPath->setMaxLength(255);
    SetHelpContext(ebxPath, 533);
    // The typed path is only stored; nothing else on the page depends on it at once.
    connect(ebxPath, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!refreshing_)
            update_.ebxPath = pf::ToCodePage(text);
    });
    btnBrowseUpd = Named(new QPushButton(this), "btnBrowseUpd");
    btnBrowseUpd->setGeometry(332, y, 23, 21);
    SetButtonGlyph(btnBrowseUpd, Picture::GlyphFolder);
    SetHelpContext(btnBrowseUpd, 533);
    btnUpdate = Named(new QPushButton(MsgQ("btnUpdate"), this), "btnUpdate");
    btnUpdate->setGeometry(kButtonLeft, y + 40, 96, 25);
    SetHelpContext(btnUpdate, 534);

    connect(btnBrowseUpd, &QPushButton::clicked, this, [this] {
        // The page's own heading is passed as the caption of the folder browser.
        update_.btnBrowseUpdClick(pf::ToCodePage(lblUpdate->text()));
        Refresh();
    });
    connect(btnUpdate, &QPushButton::clicked, this, [this] {
        update_.btnUpdateClick();
        Refresh();
    });
}

void TUpdatePage::Opening() {
    update_.Opening();
    Refresh();
}

// Each button is asked to be checked exactly when it matches Source.
void TUpdatePage::Refresh() {
    refreshing_ = true;
    const TToolsUpdate& u = update_;
    rbtFile->setChecked(u.Source == UpdateSource::File);
    rbtDiskette->setChecked(u.Source == UpdateSource::Diskette);
    rbtPath->setChecked(u.Source == UpdateSource::Path);
    const QString path = pf::FromCodePage(u.ebxPath);
    if (ebxPath->text() != path)
        ebxPath->setText(path);
    ebxPath->setEnabled(u.ebxPathEnabled);
    btnBrowseUpd->setEnabled(u.btnBrowseUpdEnabled);
    // The one-shot focus request is cleared before the edit gets the focus.
    if (u.FocusPath) {
        update_.FocusPath = false;
        ebxPath->setFocus();
    }
    refreshing_ = false;
}

// The pages are created without a parent and go to the tab control through AddPage.
void AddUpdatePages(TfrmTools& window, TUpdateOutside outside) {
    auto* update = new TUpdatePage(window, std::move(outside));
    auto* internet = new TInternetPage(update->Update());
    window.AddPage(ToolsPage::Internet, internet, "Internet", nullptr);
    window.AddPage(ToolsPage::Update, update, "Update", update);
}

} // namespace wd::console
