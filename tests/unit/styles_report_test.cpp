#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "browser/styles.h"

namespace {

TEST(FormatStyles, ValueLinesThenWarnings) {
  struct {
    std::string record, report;
  } cases[] = {
      // The fixed order, whatever the record's; padded names; empty values
      // and absent members leave their line out.
      {R"j({"background":"red","tag":"a","classes":"","text":"Go\nnow","box":"1x2 at 3,4","zIndex":"auto",
           "font":"16px 400 Arial","hidden":false})j",
       "tag         a\nbox         1x2 at 3,4\ntext        Go\\nnow\nzIndex      auto\nfont        16px 400 Arial\n"
       "background  red\n"},
      {R"j({"visibility":"hidden","opacity":"0","display":"none","position":"static","overflow":"hidden",
           "align":"start","color":"rgb(0, 0, 0)"})j",
       "display     none\nvisibility  hidden\nopacity     0\nposition    static\noverflow    hidden\n"
       "align       start\ncolor       rgb(0, 0, 0)\n"},
      // Warnings in their own order, only for the value true.
      {R"j({"clipped":true,"offScreen":true,"empty":true,"hidden":true,"tag":"div"})j",
       "tag         div\n"
       "hidden:    it is not painted at all\n"
       "empty:     its box is zero \u2014 nothing to see\n"
       "offScreen: it sits outside the viewport\n"
       "clipped:   its content overflows the box and is being cut off\n"},
      {R"j({"hidden":"true","empty":1,"offScreen":null,"clipped":false})j", ""},
      // Values that are not texts print in their default form.
      {R"j({"opacity":0.5,"zIndex":3})j", "opacity     0.5\nzIndex      3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatStyles(boost::json::parse(c.record).as_object()), c.report) << c.record;
  }
}

}  // namespace
