/*
 * Runs a command on a disc image through the host link and translates the answer into adapter
 * status, target status and sense data.
 */
#include "platform/aspi/ImageTarget.h"

#include <cstring>

#include "platform/aspi/Aspi.h"

namespace corvane {

namespace platform {

AspiOutcome ImageTarget::Run(AspiCommand& command) {
  AspiOutcome outcome;
  AspiImageAnswer answer{};
  if (!link_->ImageExecute(target_, command.cdb, command.cdbLength, command.flags,
                           command.data.data(), uint32_t(command.data.size()), &answer)) {
    // Detached since the command was sent: nobody answers at that target any more.
    outcome.status = SS_ERR;
    outcome.haStat = HASTAT_SEL_TO;
    return outcome;
  }
  if (answer.refused) {
    outcome.status = SS_ERR;
    outcome.haStat = HASTAT_DO_DU;
    return outcome;
  }
  outcome.transferred = answer.transferred;
  outcome.targStat = answer.status;
  // A nonzero SCSI status such as CHECK CONDITION is an error with the adapter status left at 0,
  // which tells the caller to look at the target status and sense.
  outcome.status = answer.status == 0 ? SS_COMP : SS_ERR;
  static_assert(sizeof answer.sense <= sizeof outcome.sense);
  std::memcpy(outcome.sense, answer.sense, sizeof answer.sense);
  return outcome;
}

}  // namespace platform

}  // namespace corvane
