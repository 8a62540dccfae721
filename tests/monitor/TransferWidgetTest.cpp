// The monitor's firmware and configuration commands offscreen, up to where they would touch
// the network: the progress bar's place, the file dialogs, files refused before any packet.
#include "monitor/CMonitorDlg.h"

#include "platform/core/Text.h"
#include "tests/monitor/MonitorTestSupport.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class TransferWidget : public MonitorFixture {
protected:
    void SetUp() override
    {
        OpenMonitor();  // on a device without an address: nothing touches a network
    }
};

// The bar starts hidden and must sit inside the dialog below the status field. It must not overlap
// any control: a direct child whose object name starts with "id".
TEST_F(TransferWidget, progressBarLiesBelowTheStatusFieldInsideTheFormAndCoversNoControl)
{
    QProgressBar* bar = dlg->FirmwareProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    const QRect form(QPoint(0, 0), dlg->size());
    EXPECT_TRUE(form.contains(bar->geometry()));
    EXPECT_GT(bar->geometry().top(), dlg->Control(MonitorId::Status)->geometry().bottom());
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        if (w != bar && w->parentWidget() == dlg.get() && w->objectName().startsWith(QStringLiteral("id"))) {
            EXPECT_FALSE(w->geometry().intersects(bar->geometry())) << Bytes(w->objectName());
        }
    }
}

// No answer is queued in services.files, so the dialog gets no path. Each command still makes one
// file request with its own title and save flag, and clears the periodic query. Afterwards there
// is no log line, no box and no stored path.
TEST_F(TransferWidget, configurationDialogsProposeTheFileAndCancelDoesNothing)
{
    const struct {
        int id;
        bool save;
        const char* title;
    } commands[] = {{MonitorId::ConfigDump, true, "Save Clock Configuration"},
                    {MonitorId::ConfigLoad, false, "Load Clock Configuration"}};
    for (const auto& c : commands) {
        dlg->QueryState().periodic = true;
        services.files.requests.clear();
        Click(c.id);
        ASSERT_EQ(services.files.requests.size(), 1u) << c.title;
        const FileDialogRequest& request = services.files.requests[0].request;
        EXPECT_EQ(request.save, c.save);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.initialName, "./ZORUvuzeVod.Txt");
        EXPECT_EQ(request.filter, "Txt File <*.Txt>|*.Txt|All Files <*.*>|*.*||");
        EXPECT_EQ(request.defaultExtension, ".Txt");
        EXPECT_FALSE(dlg->QueryState().periodic) << c.title;
    }
    EXPECT_EQ(link.log, std::vector<std::string>{"Ready!"});
    EXPECT_TRUE(services.boxes.boxes.empty());
    EXPECT_EQ(dlg->ConfigurationPath(), "");
}

TEST_F(TransferWidget, configurationLoadRefusesAFileItCannotTakeBeforeSendingAnything)
{
    // Each temporary stream is destroyed at the end of its statement, so both files are closed and
    // written before any click.
    std::ofstream("empty.Txt", std::ios::binary);
    std::ofstream("long.Txt", std::ios::binary) << std::string(2048, '<');
    // A missing file fails on open. An empty file and one of 2048 '<' fail on read.
    const struct {
        const char* file;
        const char* text;
    } cases[] = {{"missing.Txt", "Open Configuration File Fail!"},
                 {"empty.Txt", "Read Configuration File Fail!"},
                 {"long.Txt", "Read Configuration File Fail!"}};
    link.mode = Verbose;
    for (const auto& c : cases) {
        services.boxes.boxes.clear();
        const std::string path = Bytes(QDir::currentPath()) + "/" + c.file;
        services.files.answers.push_back(path);
        Click(MonitorId::ConfigLoad);
        const std::string shown = std::string("<CMonitorDlg::OnClickedConfigload()> ") + c.text;
        EXPECT_EQ(link.log.back(), shown) << c.file;
        ASSERT_EQ(services.boxes.boxes.size(), 1u) << c.file;
        EXPECT_EQ(services.boxes.boxes[0].text, shown);
        EXPECT_EQ(services.boxes.boxes[0].caption, "CONFIGURATION FILE ERROR!");
        EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
        // The chosen path is kept even when the file is refused.
        EXPECT_EQ(dlg->ConfigurationPath(), path);
    }
    // The refusal comes before any socket is used, and the monitor stays open.
    EXPECT_TRUE(link.socketErrors.empty());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(TransferWidget, configurationDumpRefusesAFileTheUserCouldNotWriteBeforeAskingTheClock)
{
    std::ofstream("kept.Txt", std::ios::binary) << "kept configuration";
    const std::string path = Bytes(QDir::currentPath()) + "/kept.Txt";
    // The file is made read-only so that creating it for the dump fails with EACCES.
    ASSERT_TRUE(QFile::setPermissions(QStringLiteral("kept.Txt"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));  // 0444
    link.mode = Verbose;
    services.files.answers.push_back(path);
    Click(MonitorId::ConfigDump);

    const std::string tag = "<CMonitorDlg::OnClickedConfigdump()> ";
    // The log shows the system's reason for the file, then the failure line, which also becomes
    // the status line and the box text.
    EXPECT_EQ(link.log, (std::vector<std::string>{"Ready!", tag + "Configuration File " + path + ": " +
                                                                std::strerror(EACCES) + "!",
                                                  tag + "Create Configuration File Fail!"}));
    EXPECT_EQ(StatusLine(), tag + "Create Configuration File Fail!");
    ASSERT_EQ(services.boxes.boxes.size(), 1u);
    EXPECT_EQ(services.boxes.boxes[0].text, tag + "Create Configuration File Fail!");
    EXPECT_EQ(services.boxes.boxes[0].caption, "CONFIGURATION FILE ERROR!");
    EXPECT_EQ(services.boxes.boxes[0].flags, unsigned(MB_OK | MB_ICONERROR));
    // The existing file must keep its old content; the refused dump did not truncate it.
    std::ifstream kept("kept.Txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept configuration");
    EXPECT_TRUE(link.socketErrors.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    return RunWidgetTests(argc, argv);
}
