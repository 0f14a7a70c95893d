#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/errors.h"
#include "browser/pointer.h"

namespace {

namespace json = boost::json;

TEST(BoxCentre, FirstQuadWithAnAreaOfAtLeastOne) {
  struct {
    std::string quads;
    std::optional<std::pair<double, double>> centre;
  } cases[] = {
      {"[]", std::nullopt},
      {"[[10,20,110,20,110,60,10,60]]", std::pair(60.0, 40.0)},
      // A wrapped inline element: one box per line, the first is taken.
      {"[[10,20,110,20,110,40,10,40],[10,40,60,40,60,60,10,60]]", std::pair(60.0, 30.0)},
      // Boxes without area (a line, a point, half a square pixel) are passed over.
      {"[[5,5,5,5,5,5,5,5],[0,0,100,0,100,0,0,0],[0,0,1,0,1,0.5,0,0.5],[0,0,1,0,1,1,0,1]]", std::pair(0.5, 0.5)},
      {"[[0,0,1,0,1,0.5,0,0.5]]", std::nullopt},
      // A turned box counts by its area, whichever way its corners run.
      {"[[50,0,100,50,50,100,0,50]]", std::pair(50.0, 50.0)},
      {"[[0,10,0,0,10,0,10,10]]", std::pair(5.0, 5.0)},
      // Fractional points are used as the browser gives them.
      {"[[0.5,0.25,3.5,0.25,3.5,2.25,0.5,2.25]]", std::pair(2.0, 1.25)},
      // What is not a quad of eight numbers is no box.
      {"[[1,2,3],\"x\",[0,0,\"9\",0,9,9,0,9],[0,0,4,0,4,4,0,4]]", std::pair(2.0, 2.0)},
  };
  for (const auto& c : cases) {
    auto got = boxCentre(json::parse(c.quads).as_array());
    ASSERT_EQ(got.has_value(), c.centre.has_value()) << c.quads;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x, c.centre->first) << c.quads;
    EXPECT_DOUBLE_EQ(got->y, c.centre->second) << c.quads;
  }
}

// The mouse events that dragMouse sends, in order; the one numbered failAt
// (from 1) fails.
struct recorder {
  int failAt = 0;
  std::vector<json::object> sent;
  Result<void> operator()(json::object params) {
    sent.push_back(std::move(params));
    if (static_cast<int>(sent.size()) == failAt) return fail("Input.dispatchMouseEvent: gone");
    return {};
  }
};

json::object event(std::string_view text) { return json::parse(text).as_object(); }

const json::object moveToSource =
    event(R"({"type":"mouseMoved","x":10.0,"y":20.0,"modifiers":0,"button":"none","buttons":0})");
const json::object pressAtSource =
    event(R"({"type":"mousePressed","x":10.0,"y":20.0,"modifiers":0,"button":"left","buttons":1,"clickCount":1})");
const json::object moveToTarget =
    event(R"({"type":"mouseMoved","x":305.5,"y":40.0,"modifiers":0,"button":"left","buttons":1})");
const json::object releaseAtTarget =
    event(R"({"type":"mouseReleased","x":305.5,"y":40.0,"modifiers":0,"button":"left","buttons":0,"clickCount":1})");
const json::object releaseAtSource =
    event(R"({"type":"mouseReleased","x":10.0,"y":20.0,"modifiers":0,"button":"left","buttons":0,"clickCount":1})");

TEST(DragMouse, PressMoveRelease) {
  recorder rec;
  auto r = dragMouse({10, 20}, {305.5, 40}, std::ref(rec));
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(rec.sent, (std::vector<json::object>{moveToSource, pressAtSource, moveToTarget, releaseAtTarget}));
}

TEST(DragMouse, AFailureStopsTheDragAndLetsGoOfAPressedButton) {
  struct {
    int failAt;
    std::vector<json::object> sent;
  } cases[] = {
      // Nothing pressed yet: nothing to let go of.
      {1, {moveToSource}},
      {2, {moveToSource, pressAtSource}},
      // The button is down: it is released where the pointer last got to.
      {3, {moveToSource, pressAtSource, moveToTarget, releaseAtSource}},
      {4, {moveToSource, pressAtSource, moveToTarget, releaseAtTarget, releaseAtTarget}},
  };
  for (const auto& c : cases) {
    recorder rec{c.failAt};
    auto r = dragMouse({10, 20}, {305.5, 40}, std::ref(rec));
    ASSERT_FALSE(r.has_value()) << c.failAt;
    EXPECT_EQ(r.error().text, "Input.dispatchMouseEvent: gone");
    EXPECT_EQ(rec.sent, c.sent) << c.failAt;
  }
}

}  // namespace
