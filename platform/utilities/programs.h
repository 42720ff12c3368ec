#pragma once
// The registry entries of the utilities.

#include "platform/dos/program.h"

namespace utilities {

dos::ProgramEntry LoginEntry();
dos::ProgramEntry LogoutEntry();
dos::ProgramEntry EmsCheckEntry();
dos::ProgramEntry TailRecorderEntry();

}  // namespace utilities
