#include "self.fh"
