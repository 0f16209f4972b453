// The environment of the browser's test program: every browser made on a
// fresh device asks the first start's association question, a modal page
// that nobody answers here, so it is answered "no" unless a test asks
// otherwise.
#include <gtest/gtest.h>

#include "browser/OptionsDlg.h"

namespace {

class AnswerTheFirstStartQuestion : public ::testing::Environment {
public:
    void SetUp() override { SetAssociationsQuestionHandler([](HWND) { return false; }); }
    void TearDown() override { SetAssociationsQuestionHandler(nullptr); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new AnswerTheFirstStartQuestion);

}  // namespace
