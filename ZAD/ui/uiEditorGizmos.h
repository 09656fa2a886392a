// The editor's gizmos in the renderer: the camera and debug drawing they
// see (EDIT::GizmoView), and the render hook that draws the editor's
// preview once per frame after post-processing.
#pragma once

namespace EDIT {
class GizmoView;
}

namespace ZAD {

// The view StartEditorGizmos installs: the game camera and debug drawing.
EDIT::GizmoView* GetRendererGizmoView();

// Installs the view and the hook; Stop takes both away again.
void StartEditorGizmos();
void StopEditorGizmos();

} // namespace ZAD
