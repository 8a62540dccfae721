// The main window on a PC with two networks (the two-segment lab): lan0 holds the default
// route, the clocks of segment 2 lie behind lan2.
#include "tests/app/MainWindowTestSupport.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestMain.h"

#include <string>

namespace {

class TwoSegmentTest : public MainWindowFixture {
protected:
    TwoSegmentTest()
    {
        // Inside the lab packets may go (the fixture restores its guard afterwards), and the
        // window sees the lab's real interfaces.
        socketApi().sendto = ::sendto;
        socketApi().sendmsg = ::sendmsg;
        socketApi().send = ::send;
        socketApi().connect = ::connect;
        services_.host.systemInterfaces = true;
    }
};

TEST_F(TwoSegmentTest, titleShowsThePcsAddressOnTheSegmentListedLast)
{
    services_.host.addresses = {0x7F000101u};  // as a hosts file gives it
    REReVurudovIva& w = InitialisedWindow();
    const std::string title = w.windowTitle().toStdString();
    EXPECT_NE(title.find("   IP:10.77.128.1  Full!   !AnyThing Goes!"), std::string::npos) << title;
    EXPECT_EQ(w.HostAddress, 0x0A4D8001u);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunNetworkLabTests(argc, argv);
}
