// The tag texts every encoder keeps: stored as given, read back unchanged.
#pragma once

#include "encoders/IEncoder.h"

namespace corvane {

class cEncoderTags : public IEncoder {
 public:
#define CORVANE_TAG(Name)                    \
  void Name(const std::string& s) override { \
    Name##_ = s;                             \
  }                                          \
  std::string Name() const override {        \
    return Name##_;                          \
  }
  CORVANE_TAG(Title)
  CORVANE_TAG(Album)
  CORVANE_TAG(Artist)
  CORVANE_TAG(SongYear)
  CORVANE_TAG(Genre)
  CORVANE_TAG(Comment)
  CORVANE_TAG(TrackNr)
  CORVANE_TAG(EncodedBy)
  CORVANE_TAG(LinkTo)
  CORVANE_TAG(Copyright)
  CORVANE_TAG(Composer)
  CORVANE_TAG(OrigArtist)
#undef CORVANE_TAG
  // Written out: its member, isrc_, is not the tag's name followed by an underscore.
  void ISRC(const std::string& s) override {
    isrc_ = s;
  }
  std::string ISRC() const override {
    return isrc_;
  }

 protected:
  std::string Title_, Album_, Artist_, SongYear_, Genre_, Comment_, TrackNr_, EncodedBy_, LinkTo_,
      Copyright_, Composer_, OrigArtist_, isrc_;
};

}  // namespace corvane
