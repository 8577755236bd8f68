// The mesh element types every stage of meshpolish works on.
#pragma once

#include <vcg/complex/complex.h>
#include <vcg/complex/algorithms/local_optimization.h>
#include <vcg/complex/algorithms/local_optimization/tri_edge_collapse_quadric.h>

// Declared ahead because MyUsedTypes names all three types before any of them is defined.
class MyVertex;
class MyEdge;
class MyFace;

struct MyUsedTypes : public vcg::UsedTypes<vcg::Use<MyVertex>::AsVertexType,
                                           vcg::Use<MyEdge>::AsEdgeType,
                                           vcg::Use<MyFace>::AsFaceType> {};

// A vertex carries its own error quadric for the decimation; the quadric
// helper of the edge collapse reaches it through Qd().
class MyVertex : public vcg::Vertex<MyUsedTypes,
                                    vcg::vertex::VFAdj,
                                    vcg::vertex::Coord3f,
                                    vcg::vertex::BitFlags,
                                    vcg::vertex::Normal3f,
                                    vcg::vertex::Mark,
                                    vcg::vertex::Qualityf,
                                    vcg::vertex::Color4b> {
public:
    // Hands out the stored quadric by reference, so the decimation accumulates into this vertex's
    // own copy in place.
    vcg::math::Quadric<double> &Qd() { return q; }

private:
    vcg::math::Quadric<double> q;
};

// Faces carry vertex-face and face-face adjacency, bit flags and a normal; FillWalkableHoles
// relies on the face-face adjacency and border flags being current.
class MyFace : public vcg::Face<MyUsedTypes,
                                vcg::face::VFAdj,
                                vcg::face::VertexRef,
                                vcg::face::FFAdj,
                                vcg::face::Mark,
                                vcg::face::BitFlags,
                                vcg::face::Normal3f> {};

// Adds no components of its own; it is here so that MyUsedTypes has an edge type to name.
class MyEdge : public vcg::Edge<MyUsedTypes> {};

// Vertices and faces are held in std::vector containers, so adding elements can move them and
// leave pointers into the mesh dangling.
class MyMesh : public vcg::tri::TriMesh<std::vector<MyVertex>, std::vector<MyFace>> {};

// The collapse operation the decimation heap holds, one per candidate edge.
class MyTriEdgeCollapse
    : public vcg::tri::TriEdgeCollapseQuadric<MyMesh,
                                              vcg::tri::BasicVertexPair<MyVertex>,
                                              MyTriEdgeCollapse,
                                              vcg::tri::QInfoStandard<MyVertex>> {
public:
    // TECQ names the full base type so that the constructor below can forward to it briefly.
    typedef vcg::tri::TriEdgeCollapseQuadric<MyMesh,
                                             vcg::tri::BasicVertexPair<MyVertex>,
                                             MyTriEdgeCollapse,
                                             vcg::tri::QInfoStandard<MyVertex>>
            TECQ;
    // Forwards the vertex pair, the mark and the parameter object unchanged to the quadric
    // collapse base, which takes MyTriEdgeCollapse itself as a template argument so that it can
    // create further collapses of this type.
    inline MyTriEdgeCollapse(const vcg::tri::BasicVertexPair<MyVertex> &p,
                             int mark,
                             vcg::BaseParameterClass *pp)
        : TECQ(p, mark, pp) {}
};
