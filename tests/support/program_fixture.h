// A fixture that runs the program as a person would meet it: a fresh
// platform, the program's globals as at load, AppMain driven by a script of
// steps that run whenever its message loop waits for input.
#pragma once

#include "base/text.h"
#include "testing/headless_testing.h"
#include "testing/process_doubles.h"
#include "testing/shell_doubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::tests {

using platform::testing::Step;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs AppMain with the steps; returns its exit code. The program is
    // closed with Exit after the last step if it is still running.
    int run_program(std::vector<Step> steps);

    static POINT row_point(int row);

    // The list as the user sees it.
    static std::vector<std::u16string> row_texts();
    // The first row showing text, or -1.
    static int row_of(const std::u16string& text);
    static bool has_row(const std::u16string& text) { return row_of(text) >= 0; }
    // A tap on the first row showing text, which must be there.
    static void tap_row(const std::u16string& text, platform::Modifier modifiers = platform::Modifier::None);
    static void double_tap_row(const std::u16string& text);
    static std::u16string header_text();
    static bool switch_to_enabled();
};

// The program's globals back to what they are when it is loaded.
void reset_program_globals();

std::u16string u16(const char* text);

} // namespace veltrane::tests
