// JSON text from the browser may hold a lone UTF-16 surrogate as an escape
// ("\ud800"): a page's strings are UTF-16 and nothing stops a script from
// cutting a pair in two. The JSON parser refuses such text, so the escape
// is turned into the replacement character's ("\ufffd") before parsing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Mends JSON text that arrives in parts: feed() hands emit what of the
// text so far can be passed on (views of the part itself where nothing
// needs mending), holding back the end of an escape that the next part may
// complete; finish() hands on what is held back.
class surrogateMender {
 public:
  void feed(std::string_view part, const std::function<void(std::string_view)>& emit);
  void finish(const std::function<void(std::string_view)>& emit);

 private:
  std::string held_;
};

// Whether text may hold a lone surrogate's escape: one scan for "\u", for
// the common case of text that needs nothing. (It may answer yes for text
// that mendSurrogates leaves as it is.)
bool needsMending(std::string_view text);
// The whole text mended.
std::string mendSurrogates(std::string_view text);
