/*
 * Checks the platform layer's Win32 window and message calls in headless mode: return values,
 * message order, client geometry and waits. Window procedures append what they receive to the list
 * behind Received(), and tests clear that list before the step they want to examine.
 * platform_testing plays the world outside the program: it fails a call, moves or closes the
 * window, drives a virtual clock and lists the calls made. Creation, ShowWindow and UpdateWindow
 * send their messages before returning, whereas queued ones reach a procedure only through
 * PeekMessageA and then DispatchMessageA.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "TestSupport.h"

namespace {

using test_support::CreateTestWindow;
using test_support::Received;

// Tests create windows of class "TEST" without registering it, so it has to exist before a test
// body starts.
class WindowTest : public test_support::HeadlessTest {};

// Reduces the recorded messages to their identifiers, so one comparison checks both which came and
// in what order. The result is a copy and survives a later Received().clear().
std::vector<UINT> ReceivedMessages() {
    std::vector<UINT> messages;
    for (const MSG& message : Received()) messages.push_back(message.message);
    return messages;
}

TEST_F(WindowTest, ClassesMustBeRegisteredWithTheRightSize) {
    WNDCLASSEXA windowClass;
    // Zeroing first leaves the optional fields, such as menu, icons and brush, null instead of
    // stack garbage.
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = 48;  // the 32-bit Windows size, not this one
    windowClass.lpfnWndProc = test_support::RecordingProc;
    windowClass.lpszClassName = "OTHER";
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    windowClass.cbSize = sizeof(windowClass);
    // The same name registers now, so the refused attempt above must have left nothing behind.
    const ATOM atom = RegisterClassExA(&windowClass);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassExA(&windowClass), 0) << "already registered";

    EXPECT_EQ(CreateTestWindow("UNKNOWN", 640, 480, false), nullptr);
    EXPECT_NE(CreateTestWindow("OTHER", 640, 480, false), nullptr);
    // The atom travels in the low 16 bits of the class name pointer, so it must be recognised
    // before anything reads the pointer as a string.
    EXPECT_NE(
        CreateWindowExA(0, MAKEINTRESOURCEA(atom), "by atom", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 200, 100, nullptr, nullptr, nullptr, nullptr),
        nullptr);

    // The same class and size succeeded above, so the null that follows can only come from this
    // injected failure.
    platform_testing::FailCall(platform_testing::Call::CreateWindowEx,
                               static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(CreateTestWindow("OTHER", 640, 480, false), nullptr);
}

TEST_F(WindowTest, ClientAreaIsWhatAdjustWindowRectWasAskedFor) {
    test_support::RegisterTestClass("PLAIN", false);
    struct Case {
        const char* className;
        bool menu;
        int width, height;
    };
    // The last case asks for a client area of 17 by 3, far smaller than an ordinary window, to
    // show that no minimum size is forced on it.
    const Case cases[] = {
        {"TEST", true, 640, 480}, {"PLAIN", false, 640, 480}, {"TEST", true, 17, 3}};
    for (const Case& c : cases) {
        // Headless windows open with their outer corner at (100, 100): the client
        // area starts inside the frame AdjustWindowRect added, whatever its size.
        RECT frame = {0, 0, c.width, c.height};
        ASSERT_TRUE(AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, c.menu ? TRUE : FALSE));
        // The rectangle began at (0, 0), so its left and top are now minus the frame's thickness.
        // With left -8 and top -51, for example, the client area would start at (108, 151).
        const POINT origin = {100 - frame.left, 100 - frame.top};
        HWND window = CreateTestWindow(c.className, c.width, c.height, c.menu);
        ASSERT_NE(window, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, c.width) << c.className;
        EXPECT_EQ(client.bottom, c.height) << c.className;
        // A point away from the corner shows that ClientToScreen adds the origin to its input and
        // does not just return the origin.
        POINT corner = {5, 6};
        ASSERT_TRUE(ClientToScreen(window, &corner));
        EXPECT_EQ(corner.x, origin.x + 5);
        EXPECT_EQ(corner.y, origin.y + 6);
    }
}

TEST_F(WindowTest, PostedMessagesComeFirstInOrderThenQuitThenPaint) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    ShowWindow(window, SW_SHOW);  // now it needs painting
    PostMessageA(window, WM_COMMAND, 104, 0);
    PostMessageA(window, WM_COMMAND, 105, 0);
    PostQuitMessage(3);
    // Posting to a handle that is no window fails and queues nothing: command 1 is absent from the
    // sequence below.
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x7), WM_COMMAND, 1, 0));

    MSG message;
    // The range excludes the queued commands and would admit the pending paint, yet the quit
    // message is what comes back.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, 0));
    EXPECT_EQ(message.message, WM_QUIT) << "the quit message passes any range";
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, 0));
    EXPECT_EQ(message.wParam, 104u) << "looked at, not removed";
    std::vector<std::pair<UINT, WPARAM>> seen;
    // The bound is tested before the peek, so after four messages the loop ends with the last one
    // still in message, ready for the hwnd check. It also stops the loop if a paint kept coming
    // back.
    for (int i = 0; i < 4 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        seen.emplace_back(message.message, message.wParam);
        // A paint is not used up by PM_REMOVE; it stays due until the procedure validates the
        // window, so it has to be dispatched.
        if (message.message == WM_PAINT) DispatchMessageA(&message);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_COMMAND, 104}, {WM_COMMAND, 105}, {WM_QUIT, 3}, {WM_PAINT, 0}}));
    EXPECT_EQ(message.hwnd, window);

    int idlePasses = 0;
    // Counts one pass for each peek that finds nothing, hence 2 after the two below.
    platform_testing::OnIdlePass([&] { ++idlePasses; });
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "painted: nothing left";
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(idlePasses, 2);
}

// A class with nothing but its name and procedure: no menu, no brush.
ATOM RegisterPlainClass(const char* name, WNDPROC procedure) {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = name;
    return RegisterClassExA(&windowClass);
}

// Records each message and leaves all handling to DefWindowProcA, for tests of the default
// behaviour. A procedure is not given time or cursor position, so those fields are zero.
LRESULT CALLBACK DefaultOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(window, message, wParam, lParam);
}

// What WM_NCCREATE and WM_CREATE carried, read while they were handled.
std::vector<std::string>& CreationSeen() {
    static std::vector<std::string> seen;
    return seen;
}

LRESULT CALLBACK CreationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE || message == WM_CREATE) {
        // Only for these two messages does lParam point to a CREATESTRUCTA. The text is copied at
        // once because the structure need not outlive the call.
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CreationSeen().push_back(std::string(creation->lpszClass) + " " + creation->lpszName + " " +
                                 std::to_string(creation->cx) + "x" + std::to_string(creation->cy));
    }
    // The result must be passed on, since creation depends on it: 0 from WM_NCCREATE or -1 from
    // WM_CREATE would stop it.
    return test_support::RecordingProc(window, message, wParam, lParam);
}

// Win32 sends these before CreateWindowExA and ShowWindow return.
TEST_F(WindowTest, CreationAndTheFirstShowSendTheirMessages) {
    ASSERT_NE(RegisterPlainClass("CREATION", CreationProc), 0);
    HWND window = CreateTestWindow("CREATION", 640, 480, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    // The creation structure carries the outer size, so the client size is grown by the frame
    // first. A frame of {-8, -31, 648, 488} would give "CREATION test 656x519".
    RECT frame = {0, 0, 640, 480};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const std::string created = "CREATION test " + std::to_string(frame.right - frame.left) + "x" +
                                std::to_string(frame.bottom - frame.top);
    EXPECT_EQ(CreationSeen(), (std::vector<std::string>{created, created}));
    // The handle CreateWindowExA returns is already the one in WM_NCCREATE, before the caller
    // knows it.
    for (const MSG& message : Received()) EXPECT_EQ(message.hwnd, window);

    Received().clear();
    ShowWindow(window, SW_SHOW);
    ASSERT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(Received()[0].wParam, WPARAM{TRUE});
    // WM_SIZE packs the client height into the high word and the width into the low word: 480 *
    // 65536 + 640 = 31457920.
    EXPECT_EQ(Received()[1].lParam, (480 << 16) | 640);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    // Packing with a plain OR works only while x is not negative; a negative x would spill ones
    // into the high word.
    EXPECT_EQ(Received()[2].lParam, (corner.y << 16) | corner.x)
        << "the client area's screen position";

    Received().clear();
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(Received().empty()) << "already shown";
    // 0 is SW_HIDE, which accounts for the first of the two WM_SHOWWINDOW messages, the one with
    // wParam FALSE.
    ShowWindow(window, 0);
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_SHOWWINDOW}))
        << "size and position only come with the first show";
    EXPECT_EQ(Received()[0].wParam, WPARAM{FALSE});
}

// Returning -1 from WM_CREATE makes CreateWindowExA give up. The message is recorded first, so the
// refused one is in the list too.
LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    if (message == WM_CREATE) return -1;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WindowTest, CreationFailsWhenWmCreateRefuses) {
    ASSERT_NE(RegisterPlainClass("REFUSING", RefusingProc), 0);
    EXPECT_EQ(CreateTestWindow("REFUSING", 100, 100, false), nullptr);
    // WM_DESTROY still arrives although the caller never gets a handle, so a procedure can release
    // what it set up.
    EXPECT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(platform_testing::MainWindow(), nullptr);
}

LRESULT CALLBACK SelfDestroyingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    // DestroyWindow calls this procedure again with WM_DESTROY before it returns. Recording
    // WM_CREATE beforehand keeps the two in order.
    if (message == WM_CREATE) DestroyWindow(window);
    return DefWindowProcA(window, message, wParam, lParam);
}

// WS_VISIBLE shows the window as ShowWindow does; a window gone during its
// WM_CREATE is not handed out.
TEST_F(WindowTest, VisibleStyleAndSelfDestructionAtCreation) {
    const struct {
        const char* className;
        WNDPROC procedure;
        bool created;
        std::vector<UINT> messages;
    } cases[] = {
        {"VISIBLE",
         DefaultOnlyProc,
         true,
         {WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_SIZE, WM_MOVE}},
        {"GONE", SelfDestroyingProc, false, {WM_NCCREATE, WM_CREATE, WM_DESTROY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        Received().clear();
        ASSERT_NE(RegisterPlainClass(c.className, c.procedure), 0);
        // Called directly because CreateTestWindow takes no style. The size is the outer one, and
        // this test does not check it.
        HWND window = CreateWindowExA(
            0, c.className, "test", WS_OVERLAPPEDWINDOW | 0x10000000 /* WS_VISIBLE */,
            CW_USEDEFAULT, CW_USEDEFAULT, 656, 519, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(window != nullptr, c.created);
        // For "GONE" the list ends at WM_DESTROY: despite WS_VISIBLE, a window that no longer
        // exists is not shown.
        EXPECT_EQ(ReceivedMessages(), c.messages);
    }
}

TEST_F(WindowTest, UpdateWindowPaintsOnlyAWindowThatNeedsIt) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    Received().clear();
    UpdateWindow(window);
    EXPECT_TRUE(Received().empty()) << "not shown yet";
    ShowWindow(window, SW_SHOWDEFAULT);
    // Drops the messages of the show, so that only what UpdateWindow sends is left to compare.
    Received().clear();
    UpdateWindow(window);
    EXPECT_EQ(ReceivedMessages(), std::vector<UINT>{WM_PAINT}) << "sent at once";
    UpdateWindow(window);
    EXPECT_EQ(Received().size(), 1u) << "BeginPaint validated it";

    // A procedure that leaves WM_PAINT to DefWindowProcA is validated too.
    ASSERT_NE(RegisterPlainClass("DEFAULT", DefaultOnlyProc), 0);
    HWND other = CreateTestWindow("DEFAULT", 100, 100, false);
    ShowWindow(other, SW_SHOW);
    MSG message;
    // The first window is already validated and showing sends its messages without queueing them,
    // so the first thing found is the new window's paint.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    DispatchMessageA(&message);
    // Had DefWindowProcA left the window invalid, WM_PAINT would turn up here again.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowThroughDefWindowProc) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    ASSERT_EQ(platform_testing::MainWindow(), window);
    Received().clear();
    platform_testing::RequestClose();
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_CLOSE);
    PostMessageA(window, WM_COMMAND, 104, 0);  // still queued when the window goes
    // One dispatch does it all: WM_CLOSE reaches DefWindowProcA, which destroys the window, and
    // WM_DESTROY is sent from inside that call.
    DispatchMessageA(&message);
    EXPECT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(platform_testing::MainWindow(), nullptr);
    EXPECT_FALSE(DestroyWindow(window));

    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT) << "the dead window's messages are gone";
    // wParam is the exit code given to PostQuitMessage. The test never calls that itself, so it
    // comes from the window's destruction.
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, MovesAndResizesReachTheWindow) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    platform_testing::MoveWindowTo(-20, 300);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOVE);
    // LOWORD is unsigned and yields 65516 for -20; the cast to 16 signed bits brings the sign
    // back.
    EXPECT_EQ(static_cast<int16_t>(LOWORD(message.lParam)), -20);
    EXPECT_EQ(HIWORD(message.lParam), 300);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(corner.x, -20);
    EXPECT_EQ(corner.y, 300);

    // Sets the client size, not the outer size, and takes effect without any message being
    // fetched.
    platform_testing::Resize(320, 200);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 200);
}

TEST_F(WindowTest, WaitMessageJumpsToTheNextActionOnTheVirtualClock) {
    platform_testing::UseVirtualClock(500);
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    PostMessageA(window, WM_COMMAND, 104, 0);
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(platform_testing::Now(), 500u) << "a message was waiting";
    MSG message;
    // The command must be taken off the queue, or the next WaitMessage would return at once with
    // the clock still at 500.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    // The time is absolute: the clock jumps from 500 to 2500 during the wait, and the action then
    // queues the WM_CLOSE that ends it.
    platform_testing::At(2500, [] { platform_testing::RequestClose(); });
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(platform_testing::Now(), 2500u);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_CLOSE);

    // The queue is empty and no action is scheduled, so nothing could end this wait.
    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

TEST_F(WindowTest, MsgWaitEndsAtItsTimeOutOrAsSoonAsAMessageWaits) {
    platform_testing::UseVirtualClock(500);
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(platform_testing::Now(), 510u);

    int ran = 0;
    platform_testing::At(520, [&] { ++ran; });  // posts nothing: the wait goes on
    platform_testing::At(530, [] { platform_testing::RequestClose(); });
    // The wait could last until 510 + 100 = 610. The action at 520 runs without ending it, and the
    // close request at 530 does. With no handles, WAIT_OBJECT_0 itself means that a message is
    // waiting.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(platform_testing::Now(), 530u) << "woken by the close request";
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(platform_testing::Now(), 530u) << "a message was already waiting";
    MSG message;
    // Removes the close request, which would otherwise be able to end the event waits below.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        CreateEventA(nullptr, TRUE, TRUE, nullptr)};
    // The second event is created signalled, so the wait ends at once with index 1 and the clock
    // stays at 530.
    EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 100, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // Only the first event is waited for and nobody signals it, so the full 5 ms pass: 530 + 5 =
    // 535.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, events, FALSE, 5, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(platform_testing::Now(), 535u);
    // Lists the time-outs asked for, not the time spent: the calls that returned at once still
    // count as 100.
    EXPECT_EQ(platform_testing::Waits(), (std::vector<uint32_t>{10, 100, 100, 100, 5}));
    EXPECT_NE(window, nullptr);
}

TEST_F(WindowTest, HeadlessWaitMessageWithoutAnythingToComeAborts) {
    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

TEST_F(WindowTest, CallsAreListedInOrderWithoutTheLayersOwn) {
    // Starts the layer afresh, so headless mode and the window class are set up again before a
    // window is created.
    platform_testing::Reset();
    platform_testing::UseHeadless(true);
    test_support::RegisterTestClass("TEST", true);
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    PostMessageA(window, WM_CLOSE, 0, 0);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
    DispatchMessageA(&message);
    const std::vector<std::string> calls = platform_testing::Calls();
    // The test's own calls, in the order it made them.
    const std::vector<std::string> made = {
        "RegisterClassExA", "AdjustWindowRect", "CreateWindowExA", "ShowWindow",
        "UpdateWindow",     "PostMessageA",     "PeekMessageA",    "DispatchMessageA"};
    auto next = calls.begin();
    for (const std::string& name : made) {
        // Each search starts at the previous match, so other calls may lie in between but the
        // order must hold. Not stepping past the match is fine because the names in made all
        // differ.
        next = std::find(next, calls.end(), name);
        ASSERT_NE(next, calls.end()) << name << " missing or out of order";
    }
    // The procedure's calls too: the paint, and DefWindowProcA closing the window.
    for (const char* name : {"BeginPaint", "EndPaint", "DefWindowProcA", "PostQuitMessage"}) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), name), calls.end()) << name;
    }
    // Not what the layer did by itself: DefWindowProcA destroyed the window.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "DestroyWindow"), calls.end());
    // The window is gone, so the missing "DestroyWindow" entry is a matter of what gets listed,
    // not of a window left open.
    EXPECT_EQ(platform_testing::MainWindow(), nullptr);
}

}  // namespace
