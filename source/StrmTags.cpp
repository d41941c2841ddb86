/*
 * Keeps tags in a vector and serves them by a number counted from 1.
 */
#include "source/StrmTags.h"

#include <stdexcept>

namespace corvane {

const StrmTag& StrmTags::TagItem(int32_t index) const {
  if (index < 1 || index > TagCount())
    throw std::out_of_range("no tag " + std::to_string(index) + " among " +
                            std::to_string(TagCount()));
  return tags_[size_t(index - 1)];
}

// May move the stored tags, so references from TagItem don't outlast it.
void StrmTags::Add(std::string sTagName, std::string sTagValue) {
  tags_.emplace_back(std::move(sTagName), std::move(sTagValue));
}

}  // namespace corvane
