/*
 * Checks with hand-made protocol events that isMainFrameMove picks out the moves of the main
 * frame, whose id is passed in as MAIN.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "browser/navigation.h"

namespace {

devtools::Event event(std::string method, std::string_view params) {
  return {std::move(method), "S1", boost::json::parse(params).as_object()};
}

TEST(HistoryStep, OnlyTheMainFrameEndsTheWait) {
  // The id sits in frame.id for Page.frameNavigated but in frameId for
  // Page.navigatedWithinDocument. The right id is not enough: Page.frameStartedLoading for MAIN
  // does not count, since a load has only started.
  struct {
    devtools::Event e;
    bool ends;
  } cases[] = {
      {event("Page.frameNavigated", R"({"frame":{"id":"MAIN","loaderId":"L2","url":"http://a/"}})"), true},
      {event("Page.navigatedWithinDocument", R"({"frameId":"MAIN","url":"http://a/#x"})"), true},
      // A frame inside the page, moving on its own.
      {event("Page.navigatedWithinDocument", R"({"frameId":"CHILD","url":"http://a/f#3"})"), false},
      {event("Page.frameNavigated", R"({"frame":{"id":"CHILD","parentId":"MAIN","url":"http://a/f"}})"), false},
      // Another tab's main frame.
      {event("Page.frameNavigated", R"({"frame":{"id":"OTHER","url":"http://b/"}})"), false},
      {event("Page.frameStartedLoading", R"({"frameId":"MAIN"})"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isMainFrameMove(c.e, "MAIN"), c.ends) << c.e.method << " " << boost::json::serialize(c.e.params);
}

}  // namespace
