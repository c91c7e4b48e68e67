/*
 * Makes a null path an empty one, which IsSet() reports as unset.
 */
#include "EntryRef.h"

entry_ref::entry_ref(const char* absolutePath) : path(absolutePath != nullptr ? absolutePath : "")
{}
