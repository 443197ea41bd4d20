/*
 * Hosts the disclaimer dialog inside the test process and checks its layout against the template,
 * its focus and tab cycle, and the result that each way of answering returns. The first two tests
 * create it modelessly with Create and inspect the live window. The parameterised test runs it
 * modally through RunModal, whose timer presses the answer from inside the dialog loop, and then
 * compares DoModal's result.
 */
#include "app/dialogs/duty_assert.h"
#include "app/resource.h"
#include "tests/dialogs/hosted_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Give up ends the process, which a test inside it cannot survive: the
// end-to-end test of the shipped program presses it.

TEST(Disclaimer, ControlsFollowTheTemplateInTabOrder)
{
    CDutyAssert disclaimer;
    ASSERT_TRUE(disclaimer.Create());
    HWND dialog = disclaimer.GetSafeHwnd();
    // 313 by 126 are dialog units; ExpectCaptionlessBox maps them through the dialog's own font
    // before it compares them with the client area.
    ExpectCaptionlessBox(dialog, 313, 126);
    EXPECT_NE(::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "not in the task bar";
    // Entries follow the order in which the children were created, which is also the tab order;
    // the last entry, with id -1, is the unnamed instruction line.
    ExpectControls(
        dialog,
        {
            {IDC_BTN_AGREE, L"Button", L"同\u3000意", 79, 97, 56, 18},
            {IDC_BTN_GIVEUP, L"Button", L"放\u3000弃", 166, 97, 56, 18},
            {IDC_STATIC_NOTICE_TITLE, L"Static", L"声  明", 119, 17, 78, 16},
            {IDC_STATIC_NOTICE_TEXT, L"Static",
             L"\u3000\u3000本专杀工具仅针对 “Tovek”感染型病毒进行处理，扫描前请保存计算机当前工作。扫描完成后，"
             L"请您及时确认清除后的文件是否可用。若您在使用过程中遇到问题请及时与我方技术支持部门联系，"
             L"以确保您的正常使用与该工具的完善。",
             28, 35, 258, 46},
            {-1, L"Static", L"同意声明并进入扫描程序，请点击 “同意” 按钮", 26, 75, 263, 22},
        });
}

TEST(Disclaimer, OpensOnAgreeAndTabsOnlyBetweenTheTwoButtons)
{
    CDutyAssert disclaimer;
    ASSERT_TRUE(disclaimer.Create());
    HWND dialog = disclaimer.GetSafeHwnd();
    HWND agree = ::GetDlgItem(dialog, IDC_BTN_AGREE);
    HWND giveUp = ::GetDlgItem(dialog, IDC_BTN_GIVEUP);
    // The Enter case in DisclaimerAnswers depends on Agree having the focus when the box opens.
    EXPECT_EQ(::GetFocus(), agree);
    // Two hops lead back to Agree, so neither static text nor any other control is a tab stop.
    EXPECT_EQ(::GetNextDlgTabItem(dialog, agree, FALSE), giveUp);
    EXPECT_EQ(::GetNextDlgTabItem(dialog, giveUp, FALSE), agree);
}

struct AnswerCase {
    const char* way;
    std::function<void(HWND)> answer;
    INT_PTR result;
};

class DisclaimerAnswers : public testing::TestWithParam<AnswerCase> {};

// Enter agrees, since Agree has the focus; Escape cancels, which start-up
// treats as agreeing; neither ends the program.
TEST_P(DisclaimerAnswers, EndTheBoxAndLetTheProgramGoOn)
{
    CDutyAssert disclaimer;
    // RunModal ends a box still open after three seconds with -1, so an answer the box ignores
    // fails here as -1 instead of hanging the test.
    EXPECT_EQ(RunModal(disclaimer, GetParam().answer), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DisclaimerAnswers,
    testing::Values(AnswerCase{"AgreeButton",
                               [](HWND box) { ::PostMessageW(::GetDlgItem(box, IDC_BTN_AGREE), BM_CLICK, 0, 0); },
                               IDOK},
                    AnswerCase{"Enter", [](HWND) { PressKey(VK_RETURN); }, IDOK},
                    AnswerCase{"Escape", [](HWND) { PressKey(VK_ESCAPE); }, IDCANCEL}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.way); });

} // namespace
