#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "TestSupport.h"

namespace {

using test_support::CreateTestWindow;
using test_support::Received;

class WindowTest : public test_support::HeadlessTest {};

std::vector<UINT> ReceivedMessages() {
    std::vector<UINT> messages;
    for (const MSG& message : Received()) messages.push_back(message.message);
    return messages;
}

TEST_F(WindowTest, ClassesMustBeRegisteredWithTheRightSize) {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = 48;  // the 32-bit Windows size, not this one
    windowClass.lpfnWndProc = test_support::RecordingProc;
    windowClass.lpszClassName = "OTHER";
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    windowClass.cbSize = sizeof(windowClass);
    const ATOM atom = RegisterClassExA(&windowClass);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassExA(&windowClass), 0) << "already registered";

    EXPECT_EQ(CreateTestWindow("UNKNOWN", 640, 480, false), nullptr);
    EXPECT_NE(CreateTestWindow("OTHER", 640, 480, false), nullptr);
    EXPECT_NE(
        CreateWindowExA(0, MAKEINTRESOURCEA(atom), "by atom", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 200, 100, nullptr, nullptr, nullptr, nullptr),
        nullptr);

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
        POINT origin;  // headless windows open with their outer corner at (100, 100)
    };
    const Case cases[] = {{"TEST", true, 640, 480, {108, 151}},
                          {"PLAIN", false, 640, 480, {108, 131}},
                          {"TEST", true, 17, 3, {108, 151}}};
    for (const Case& c : cases) {
        HWND window = CreateTestWindow(c.className, c.width, c.height, c.menu);
        ASSERT_NE(window, nullptr);
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, c.width) << c.className;
        EXPECT_EQ(client.bottom, c.height) << c.className;
        POINT corner = {5, 6};
        ASSERT_TRUE(ClientToScreen(window, &corner));
        EXPECT_EQ(corner.x, c.origin.x + 5);
        EXPECT_EQ(corner.y, c.origin.y + 6);
    }
}

TEST_F(WindowTest, PostedMessagesComeFirstInOrderThenQuitThenPaint) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    ShowWindow(window, SW_SHOW);  // now it needs painting
    PostMessageA(window, WM_COMMAND, 104, 0);
    PostMessageA(window, WM_COMMAND, 105, 0);
    PostQuitMessage(3);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x7), WM_COMMAND, 1, 0));

    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, 0));
    EXPECT_EQ(message.wParam, 104u) << "looked at, not removed";
    std::vector<std::pair<UINT, WPARAM>> seen;
    for (int i = 0; i < 4 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        seen.emplace_back(message.message, message.wParam);
        if (message.message == WM_PAINT) DispatchMessageA(&message);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_COMMAND, 104}, {WM_COMMAND, 105}, {WM_QUIT, 3}, {WM_PAINT, 0}}));
    EXPECT_EQ(message.hwnd, window);

    int idlePasses = 0;
    platform_testing::OnIdlePass([&] { ++idlePasses; });
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "painted: nothing left";
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(idlePasses, 2);
}

LRESULT CALLBACK DefaultOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(WindowTest, UpdateWindowPaintsOnlyAWindowThatNeedsIt) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    UpdateWindow(window);
    EXPECT_TRUE(Received().empty()) << "not shown yet";
    ShowWindow(window, SW_SHOWDEFAULT);
    EXPECT_TRUE(Received().empty()) << "ShowWindow sends nothing";
    UpdateWindow(window);
    EXPECT_EQ(ReceivedMessages(), std::vector<UINT>{WM_PAINT}) << "sent at once";
    UpdateWindow(window);
    EXPECT_EQ(Received().size(), 1u) << "BeginPaint validated it";

    // A procedure that leaves WM_PAINT to DefWindowProcA is validated too.
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefaultOnlyProc;
    windowClass.lpszClassName = "DEFAULT";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND other = CreateTestWindow("DEFAULT", 100, 100, false);
    ShowWindow(other, SW_SHOW);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_PAINT);
    DispatchMessageA(&message);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowThroughDefWindowProc) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    ASSERT_EQ(platform_testing::MainWindow(), window);
    platform_testing::RequestClose();
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_CLOSE);
    PostMessageA(window, WM_COMMAND, 104, 0);  // still queued when the window goes
    DispatchMessageA(&message);
    EXPECT_EQ(ReceivedMessages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(platform_testing::MainWindow(), nullptr);
    EXPECT_FALSE(DestroyWindow(window));

    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT) << "the dead window's messages are gone";
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, MovesAndResizesReachTheWindow) {
    HWND window = CreateTestWindow("TEST", 640, 480, true);
    platform_testing::MoveWindowTo(-20, 300);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOVE);
    EXPECT_EQ(static_cast<int16_t>(LOWORD(message.lParam)), -20);
    EXPECT_EQ(HIWORD(message.lParam), 300);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    EXPECT_EQ(corner.x, -20);
    EXPECT_EQ(corner.y, 300);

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
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));

    platform_testing::At(2500, [] { platform_testing::RequestClose(); });
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(platform_testing::Now(), 2500u);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_CLOSE);

    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

TEST_F(WindowTest, HeadlessWaitMessageWithoutAnythingToComeAborts) {
    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

TEST_F(WindowTest, CallsAreListedInOrderWithoutTheLayersOwn) {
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
    EXPECT_EQ(platform_testing::Calls(),
              (std::vector<std::string>{"RegisterClassExA", "AdjustWindowRect", "CreateWindowExA",
                                        "ShowWindow", "UpdateWindow", "BeginPaint", "EndPaint",
                                        "PostMessageA", "PeekMessageA", "DispatchMessageA",
                                        "DefWindowProcA", "PostQuitMessage"}));
}

}  // namespace
