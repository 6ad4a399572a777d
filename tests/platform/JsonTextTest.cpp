// The three member-as-text rules of the JSON dialect, side by side: one table
// of member values and what each reader makes of them.
#include <gtest/gtest.h>

#include "platform/json/JsonText.h"

namespace tvx {
namespace {

TEST(JsonMemberText, EachReaderStatesItsCoercion) {
    const std::optional<Json::Value> doc = ParseJsonText(R"({
        "text": "x", "empty": "", "int": 7, "negative": -3,
        "big": 18446744073709551615, "half": 2.5, "tenth": 0.1,
        "yes": true, "nothing": null, "list": [1, "a"], "object": {"b": 1, "a": "z"},
        "": "the empty name"
    })");
    ASSERT_TRUE(doc);
    struct Case {
        const char* key;
        std::string text, scalarText, anyText;  // "fb" is the fallback
    };
    const Case cases[] = {
        {"text", "x", "x", "x"},
        {"empty", "", "", ""},
        {"int", "fb", "7", "7"},
        {"negative", "fb", "-3", "-3"},
        {"big", "fb", "18446744073709551615", "18446744073709551615"},
        {"half", "fb", "2.5", "2.5"},
        {"tenth", "fb", "0.1", "0.10000000000000001"},
        {"yes", "fb", "fb", "true"},
        {"nothing", "fb", "fb", ""},
        {"list", "fb", "fb", R"([1,"a"])"},
        {"object", "fb", "fb", R"({"a":"z","b":1})"},
        {"", "the empty name", "the empty name", "the empty name"},
        {"missing", "fb", "fb", "fb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonText(*doc, c.key, "fb"), c.text);
        EXPECT_EQ(JsonScalarText(*doc, c.key, "fb"), c.scalarText);
        EXPECT_EQ(JsonAnyText(*doc, c.key, "fb"), c.anyText);
    }
    // Not an object: always the fallback; the default fallback is empty.
    for (const Json::Value& notObject : {Json::Value("text"), Json::Value(3), Json::Value()}) {
        EXPECT_EQ(JsonText(notObject, "text", "fb"), "fb");
        EXPECT_EQ(JsonScalarText(notObject, "text", "fb"), "fb");
        EXPECT_EQ(JsonAnyText(notObject, "text", "fb"), "fb");
    }
    EXPECT_EQ(JsonText(*doc, "int"), "");
    EXPECT_EQ(JsonScalarText(*doc, "yes"), "");
    EXPECT_EQ(JsonAnyText(*doc, "missing"), "");
}

}  // namespace
}  // namespace tvx
