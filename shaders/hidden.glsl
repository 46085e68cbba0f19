#pragma render unshaded no_shadows no_fog
// Draws nothing at all: every vertex collapses to one point and every fragment is dropped.
#pragma stage vertex
void vertex(inout Vertex v) { v.position = vec3(0.0); }

#pragma stage fragment
void fragment(inout Surface s) {
    s.alpha = 0.0;
    discard;
}
