// Script undo entries: integers the scripts hand out for the script-side
// state of objects that an edit operation may destroy and build again.
//
// The engine calls four functions of the global table "editor" and keeps
// the integers without giving them a meaning: "CreateUndoEntrty" (the
// object's twin -> entry), "CopyUndoEntry" (entry -> entry of the copy),
// "FreeUndoEntry" (entry) and "ApplyUndoEntrty" (twin, entry), the names
// spelled as the scripts spell them. A script error reaches the scripts'
// "__pcall_error_handler"; a function the scripts do not define is not
// called. Create and Copy then give 0 and the operation goes on.
//
// Threads: under the game lock, on the script host's state.
#pragma once

#include <cstdint>

namespace ZOK {
class GameObject;
}

namespace EDIT {

struct ObjectRecord;

int32_t CallCreateUndoEntry(ZOK::GameObject* pObject);
int32_t CallCopyUndoEntry(int32_t nEntry);
void CallFreeUndoEntry(int32_t nEntry);
void CallApplyUndoEntry(ZOK::GameObject* pObject, int32_t nEntry);
// The scripts define the function of that name in the table "editor".
bool HasUndoEntryFunction(const char* szFunction);
// Frees the entries of the records that hold one, in order.
void FreeRecordUndoEntries(ObjectRecord* pBegin, ObjectRecord* pEnd);

} // namespace EDIT
