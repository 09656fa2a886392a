#pragma once
#include "ZAD/mesh/reMeshA.h"
