#include "ZAD/mesh/reMeshA.h"
#include "ZAD/terrain/trB.h"
