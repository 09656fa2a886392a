#pragma once
#include "ZAD/scene/reLow.h"
