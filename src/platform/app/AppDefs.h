#pragma once

#include <SupportDefs.h>

// Message codes the platform itself sends or understands.
enum : uint32 {
  B_QUIT_REQUESTED = '_QRQ',
  B_KEY_DOWN = '_KYD',
  B_REFS_RECEIVED = '_RRC',
  B_SAVE_REQUESTED = '_SVR',
  // Files dropped on a view, as "refs"; sent to the view they landed on.
  B_SIMPLE_DATA = 'DATA',
};

// Type codes of message fields, as GetInfo() reports them.
enum : uint32 {
  B_INT8_TYPE = 'BYTE',
  B_INT32_TYPE = 'LONG',
  B_INT64_TYPE = 'LLNG',
  B_BOOL_TYPE = 'BOOL',
  B_STRING_TYPE = 'CSTR',
  B_REF_TYPE = 'RREF',
};

// Modifier bits of a key-down message's "modifiers" field.
enum : uint32 {
  B_SHIFT_KEY = 0x00000001,
  B_COMMAND_KEY = 0x00000002,
  B_CONTROL_KEY = 0x00000004,
  B_CAPS_LOCK = 0x00000010,
  B_OPTION_KEY = 0x00000040,
  B_NUM_LOCK = 0x00004000,
};
