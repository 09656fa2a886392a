// The editor's gizmos in the renderer: the camera and debug drawing they
// see (EDIT::GizmoView), the debug drawing of snap points and matches
// (EDIT::ISnapDrawSink), and the render hook that draws the editor's
// preview once per frame after post-processing.
#pragma once

namespace EDIT {
class GizmoView;
class ISnapDrawSink;
} // namespace EDIT

namespace ZAD {

// The view StartEditorGizmos installs: the game camera and debug drawing.
EDIT::GizmoView* GetRendererGizmoView();
// The snap drawing StartEditorGizmos installs: cubes of 12 triangles and
// lines through debug drawing.
EDIT::ISnapDrawSink* GetRendererSnapSink();

// Installs the view, the snap drawing and the hook; Stop takes them away
// again.
void StartEditorGizmos();
void StopEditorGizmos();

} // namespace ZAD
