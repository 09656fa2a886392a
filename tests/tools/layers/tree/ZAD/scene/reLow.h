#pragma once
#include "ZAD/frame/reTop.h"
