// The collection documents and defaults the numbers it hands to tirvctl as
// the engine's one table of options has them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fleet/Options.h"

namespace tirv::fleet {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The documentation of option name: from "  name:" to the next option at its indent.
std::string OptionBlock(const std::string& doc, const std::string& name) {
    const std::string start = "\n  " + name + ":\n";
    const std::size_t from = doc.find(start);
    if (from == std::string::npos) return {};
    std::size_t to = from + start.size();
    while (to < doc.size()) {
        const std::size_t end = doc.find('\n', to);
        const std::string line = doc.substr(to, end - to);
        if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ') break;
        if (end == std::string::npos) return doc.substr(from);
        to = end + 1;
    }
    return doc.substr(from, to - from);
}

struct Documented {
    const char* name;  // the collection's
    Option option;
};

TEST(CollectionOptions, DocumentTheRangesAndDefaultsOfTheTable) {
    const std::string doc = FileText(TIRV_ANSIBLE_COLLECTION "/cont/plugins/doc_fragments/tirvctl.py");
    const std::string arguments = FileText(TIRV_ANSIBLE_COLLECTION "/cont/plugins/module_utils/tirvctl.py");
    for (const Documented& documented :
         {Documented{"port", Option::Port}, Documented{"reply_port", Option::ReplyPort},
          Documented{"timeout", Option::Timeout}, Documented{"retries", Option::Retries},
          Documented{"jobs", Option::Jobs}}) {
        SCOPED_TRACE(documented.name);
        const NumberOption& number = OptionOf(documented.option);
        const std::string block = OptionBlock(doc, documented.name);
        ASSERT_FALSE(block.empty());
        const std::string fallback = std::to_string(number.fallback);
        EXPECT_NE(block.find("default: " + fallback + "\n"), std::string::npos) << block;
        // A range, where the documentation gives one, is the table's.
        const std::string range = std::to_string(number.low) + " to " + std::to_string(number.high);
        if (block.find(" to ") != std::string::npos) {
            EXPECT_NE(block.find(range), std::string::npos) << block;
        }
        EXPECT_NE(arguments.find(std::string(documented.name) + "=dict(type='int', default=" + fallback + ")"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace tirv::fleet
