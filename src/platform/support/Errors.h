#pragma once

#include <cerrno>

// Status codes are negative; B_OK is zero. POSIX failures keep their errno,
// negated, so a caller can tell them apart and strerror() still reads them.
enum {
  B_OK = 0,
  B_NO_ERROR = 0,
  B_ERROR = -1,
  B_GENERAL_ERROR_BASE = -0x7fffffff - 1,
  B_NO_MEMORY = -ENOMEM,
  B_BAD_VALUE = -EINVAL,
  B_NO_INIT = B_GENERAL_ERROR_BASE + 0x100,
  B_BUSY = -EBUSY,
  B_TIMED_OUT = -ETIMEDOUT,
  B_INTERRUPTED = -EINTR,
  B_NOT_ALLOWED = -EPERM,
  B_PERMISSION_DENIED = -EACCES,
  B_ENTRY_NOT_FOUND = -ENOENT,
  B_FILE_EXISTS = -EEXIST,
  B_IS_A_DIRECTORY = -EISDIR,
  B_NOT_A_DIRECTORY = -ENOTDIR,
  B_NAME_TOO_LONG = -ENAMETOOLONG,
  B_LINK_LIMIT = -ELOOP,
  B_DEVICE_FULL = -ENOSPC,
  B_FILE_TOO_LARGE = -EFBIG,
  B_READ_ONLY_DEVICE = -EROFS,
  B_IO_ERROR = -EIO,
  B_FILE_ERROR = -EBADF,
  B_UNSUPPORTED = -ENOTSUP,
  B_BAD_TYPE = B_GENERAL_ERROR_BASE + 0x101,
  B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 0x102,
  B_BAD_INDEX = B_GENERAL_ERROR_BASE + 0x103,
  B_BAD_HANDLER = B_GENERAL_ERROR_BASE + 0x104,
  B_BAD_THREAD_ID = B_GENERAL_ERROR_BASE + 0x105,
  B_MEDIA_BAD_FORMAT = B_GENERAL_ERROR_BASE + 0x200,
};

// The status for the current errno, for the POSIX wrappers.
inline int StatusFromErrno(int error) { return error > 0 ? -error : -EIO; }
