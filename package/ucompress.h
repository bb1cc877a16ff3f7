// The package engine (UCompress): system folders and path macros, package
// expansion, single-file decompression, package check and local copy.
#pragma once

#include "package/decompress.h"
#include "package/package_check.h"
#include "package/package_reader.h"
#include "package/system_folders.h"
