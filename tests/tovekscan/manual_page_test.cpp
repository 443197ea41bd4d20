// The manual page describes every option that tovekscan --help lists, and
// no option that tovekscan lacks.

#include "tests/tovekscan/scanner_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <istream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names on the lines where --help introduces an option: "-j" and
// "--jobs" from "  -j,--jobs UINT ...".
std::set<std::string> OptionsOfHelp(const std::string& help)
{
    std::set<std::string> options;
    const std::regex optionLine(R"(^  (-[^ ]+))");
    for (const std::string& line : Lines(help)) {
        std::smatch match;
        if (!std::regex_search(line, match, optionLine))
            continue;
        std::istringstream names(match[1].str());
        for (std::string name; std::getline(names, name, ',');)
            options.insert(name);
    }
    return options;
}

// The option names in the tags of the page's tagged paragraphs (the line
// after each ".TP"), which is how the page describes an option, in any
// section.
std::set<std::string> OptionsOfManualPage(std::istream& page)
{
    std::set<std::string> options;
    const std::regex minus(R"(\\-)");
    const std::regex fontChange(R"(\\f[A-Z])");
    const std::regex optionName(R"((^|[^A-Za-z0-9-])(--?[A-Za-z][A-Za-z0-9-]*))");
    bool tag = false;
    for (std::string line; std::getline(page, line);) {
        if (tag) {
            const std::string text = std::regex_replace(std::regex_replace(line, minus, "-"), fontChange, " ");
            for (std::sregex_iterator it(text.begin(), text.end(), optionName), end; it != end; ++it)
                options.insert((*it)[2].str());
        }
        tag = line.rfind(".TP", 0) == 0;
    }
    return options;
}

TEST(TovekscanManualPage, DescribesEveryOptionOfHelpAndNoOther)
{
    const std::set<std::string> help = OptionsOfHelp(RunScanner({"--help"}).out);
    std::ifstream page(TOVEK_MANUAL_PAGE);
    ASSERT_TRUE(page) << TOVEK_MANUAL_PAGE;
    const std::set<std::string> manual = OptionsOfManualPage(page);

    // Both readings found the options that have always been there.
    for (const char* option : {"--repair", "-j", "--jobs", "--help", "--version"}) {
        ASSERT_EQ(help.count(option), 1u) << option << " is not found in tovekscan --help";
        ASSERT_EQ(manual.count(option), 1u) << option << " is not found in " << TOVEK_MANUAL_PAGE;
    }
    for (const std::string& option : help)
        EXPECT_EQ(manual.count(option), 1u)
            << "tovekscan --help lists " << option << ", which docs/man/tovekscan.1.in does not describe: give it "
            << "a tagged paragraph under OPTIONS (\".TP\", then a line naming the option, then what it does)";
    for (const std::string& option : manual)
        EXPECT_EQ(help.count(option), 1u)
            << "docs/man/tovekscan.1.in describes " << option << ", which tovekscan --help does not list";
}

} // namespace
