#include "frame/library_state.h"

namespace kelvo {

LibraryState& Library() {
  // Constructed at load with the other module variables and destroyed at unload.
  static LibraryState state;
  return state;
}

}  // namespace kelvo
