// Reading values that page scripts and the browser return, and printing JSON.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

// The JSON text of v indented by two spaces per level, object keys sorted by
// bytes, "<", ">", "&", U+2028 and U+2029 escaped, numbers as formatJsonNumber.
std::string indentJson(const boost::json::value& v);

// s as a JSON string literal (quotes included) with "<", ">", "&", U+2028
// and U+2029 escaped: safe to paste into a page script's text. Bytes that
// are not UTF-8 become U+FFFD. Prefer passing values as call arguments;
// this is for scripts that must be text (an expression to evaluate).
std::string jsString(std::string_view s);

// JSON text parsed, as boost::json::parse does, except that an escape of a
// lone UTF-16 surrogate (which a page's strings may hold) is read as U+FFFD
// instead of failing the whole text.
boost::json::value parseJsonText(std::string_view text, boost::system::error_code& ec,
                                 boost::json::storage_ptr storage = {});

// A number from a JSON value: a double unchanged, an integer converted, else 0.
double asFloat(const boost::json::value& v);

// The text of an accessibility value object: empty when absent (null),
// the string itself, a number in its default text form, true or false, and
// "<nil>" when the object has no value member.
std::string axValueStr(const boost::json::value* axValue);

// The default text form of any JSON value: strings unquoted, numbers as
// formatNumber, booleans, "<nil>" for null, arrays and objects as JSON.
std::string defaultText(const boost::json::value& v);

// The string member key of o; empty when it is absent or not a string.
std::string stringField(const boost::json::object& o, std::string_view key);

// Whether the member key of o is the boolean true.
bool boolField(const boost::json::object& o, std::string_view key);

// The number member key of o; otherwise when it is absent or no number.
double numberField(const boost::json::object& o, std::string_view key, double otherwise = 0);

// Whether a node of the accessibility tree is marked ignored.
bool axIgnored(const boost::json::object& node);

// Every string in v made valid UTF-8: a byte that does not belong to a
// character becomes U+FFFD, so that what is written is JSON for any reader.
void mendUtf8(boost::json::value& v);
