// The tags of a sound source's item, in the order they were added. Users read it; only the
// source that owns it adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/StrmTag.h"

namespace corvane {

class StrmTags {
 public:
  using const_iterator = std::vector<StrmTag>::const_iterator;

  int32_t TagCount() const { return int32_t(tags_.size()); }
  // Item `index`, counting from 1; std::out_of_range outside 1 to TagCount.
  const StrmTag& TagItem(int32_t index) const;
  void Add(std::string sTagName, std::string sTagValue);

  // The items in insertion order.
  const_iterator begin() const { return tags_.begin(); }
  const_iterator end() const { return tags_.end(); }

 private:
  std::vector<StrmTag> tags_;
};

}  // namespace corvane
