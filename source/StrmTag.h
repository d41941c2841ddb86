// One tag of a sound source's item: a name and its value, fixed when the tag is made.
#pragma once

#include <string>

namespace corvane {

class StrmTag {
 public:
  StrmTag(std::string sTagName, std::string sTagValue)
      : name_(std::move(sTagName)), value_(std::move(sTagValue)) {}

  const std::string& TagName() const { return name_; }
  const std::string& TagValue() const { return value_; }

 private:
  std::string name_;
  std::string value_;
};

}  // namespace corvane
