// libcorvane's side of the ASPI layer's host link: the disc images of the drive table on
// host adapter 0, the events, the system call table. The loader lends it to the layer
// right after loading the "wnaspi32" library.
#pragma once

namespace corvane {

namespace platform {

// Sends the link to the layer through its SendASPI32Command export.
void LendAspiHostLink(void* sendAspi32Command);

}  // namespace platform

}  // namespace corvane
