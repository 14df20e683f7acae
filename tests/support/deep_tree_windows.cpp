#include "support/deep_tree.h"

namespace arvolet::test {

// A process's handles are not limited so: nothing to lower.
DescriptorLimit::DescriptorLimit(int spare) { (void)spare; }

DescriptorLimit::~DescriptorLimit() = default;

}  // namespace arvolet::test
