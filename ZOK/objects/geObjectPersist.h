// Game objects in saved games: the record of an object ('gobj'), of its
// extension and of the values nested in them, each written and read by one
// routine that visits the fields in a fixed order.
//
// A saved game is a shared file, so everything read is checked before it is
// used: text lengths and counts against the bytes left, handles against the
// handle table already read (inside it, allocated there, not yet taken by
// another object), object references against their record type, players
// and visual classes against their ranges. The first failure ends the read
// with "Persist Error"; the objects read so far are then given to
// DestroyReadObjects. After a whole read CheckReadObjects makes sure the
// attachment links agree in both directions and form no ring, which the
// records alone cannot show.
//
// What a later game no longer has does not fail a saved game: an object of
// a class that was removed, and an attach spot its parent's entity lost,
// are repaired once the whole world is read (ObjectReadScope). Every spot
// an object can be attached to is saved so that it reads back as the same
// index (PersistAttachSpot).
//
// Order in a saved game: the handle table first (the session), then the
// world, where objects are written as the stream first meets them (map
// slots, attach lists, parents); object lists ('objs') carry handles.
#pragma once

#include <vector>

#include "ZUB/core/crPersist.h"
#include "ZUB/core/crString.h"

namespace ZUB {
class CStreamPSRead;
}

namespace ZOK {

class GameObject;
class IPath;
struct AnimChannel;
struct ObjectSoundState;

// uint32 length, then the bytes without terminator. Reading allocates
// length + 1 bytes (new[]; the caller deletes them) and terminates them; a
// length beyond the bytes left fails.
ZUB::ErrorCategory PersistString(ZUB::IPersistStream* pStream, char*& szText);
// The same on the stream; reading interns the text.
ZUB::ErrorCategory PersistInternedString(ZUB::IPersistStream* pStream, ZUB::InternedStr& text);
// Object references: a record read back must be of the type (null stays
// null).
ZUB::ErrorCategory PersistObjectPointer(ZUB::IPersistStream* pStream, GameObject*& pObject);
ZUB::ErrorCategory PersistPathPointer(ZUB::IPersistStream* pStream, IPath*& pPath);
ZUB::ErrorCategory PersistAnimChannel(ZUB::IPersistStream* pStream, AnimChannel& channel);
// Name, start, loop start (twice: the second read stays), loop end.
ZUB::ErrorCategory PersistSoundState(ZUB::IPersistStream* pStream, ObjectSoundState& state);
// The count and the references; each must be an object.
ZUB::ErrorCategory PersistAttachList(ZUB::IPersistStream* pStream, std::vector<GameObject*>& attaches);
// The object's attach spot as the spot's name and its distance from the
// first spot of that name in the parent's current state (from -1 when the
// state has none); "" with -1 is no spot. A named spot that reads back to a
// spot of another name is dropped (and, inside an ObjectReadScope, the
// object detached where it stands).
ZUB::ErrorCategory PersistAttachSpot(ZUB::IPersistStream* pStream, GameObject& object);

// The repairs a saved game's objects need once all of them are read, for
// the records read on this thread while the scope lives: an attach spot
// that names no spot of its parent any more (its entity changed since the
// save) detaches the object where it stands, and an object whose class no
// longer exists is taken out; FinishReadObjects does both after the links
// were checked. Without a scope such an object only loses its spot, and an
// unknown class fails the read.
class ObjectReadScope {
public:
    ObjectReadScope();
    ~ObjectReadScope();
    ObjectReadScope(const ObjectReadScope&) = delete;
    ObjectReadScope& operator=(const ObjectReadScope&) = delete;

    struct UnresolvedSpot {
        GameObject* m_pObject;
        ZUB::InternedStr m_Name;
        int m_nOffset;
    };
    std::vector<UnresolvedSpot> m_Unresolved;
    // Objects whose class no longer exists, read on a stand-in class.
    std::vector<GameObject*> m_Removed;

private:
    ObjectReadScope* m_pOuter;
};
// After a whole read that passed CheckReadObjects, inside the scope: each
// object whose spot could not be found leaves its parent's attach list and
// keeps its place, with one log line naming it; the objects of removed
// classes are deleted as a deleted object goes (out of the reader's maps,
// off their parent, children detached where they stand, path deleted,
// handle freed, null in the reader's list for the script state), with one
// log line per class naming it and the count.
void FinishReadObjects(ObjectReadScope& scope, ZUB::CStreamPSRead* pReader);

// After a whole read: every attached object names its parent, every parent
// lists each of its children once, and no object is its own ancestor;
// otherwise "Persist Error". objects: the reader's plain objects (other
// record types are skipped).
ZUB::ErrorCategory CheckReadObjects(const std::vector<ZUB::IPersistent*>& objects);
// After a failed read: deletes the game objects among the reader's plain
// objects, their attachment links cut first so none is deleted twice, and
// the paths they own before any of them (a destination-lock path ends its
// marker object). Maps read must have let go of the objects first
// (CMap::ForgetObjects). Reading claims each object's path (IPath::
// ClaimOnLoad), so a loader's clean-up of unclaimed paths leaves them here.
void DestroyReadObjects(const std::vector<ZUB::IPersistent*>& objects);

} // namespace ZOK
