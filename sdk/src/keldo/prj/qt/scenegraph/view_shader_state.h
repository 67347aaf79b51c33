// The generated program of one view as the view renderer keeps it: built
// from a model view, its two sources, and its uniforms with their values.
// The generator's own types stay out of the Qt translation units (its
// program record has a member named like Qt's emit keyword).
#pragma once

#include "keldo/prj/model/elements.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace keldo::prj::qt::scenegraph
{

struct View_sources
{
    std::string vertex;
    std::string fragment;
};

class View_shader_state
{
  public:
    // The kinds of a uniform's value, in the generator's order.
    enum Kind
    {
        Float,
        Vec2,
        Vec3,
        Vec4,
        Mat2,
        Mat3,
        Mat4
    };
    // values: 1 to 16 floats, matrices column by column.
    using Uniform_visitor = std::function<void(const std::string& name, Kind kind, const float* values)>;

    View_shader_state();
    ~View_shader_state();
    View_shader_state(const View_shader_state&) = delete;
    View_shader_state& operator=(const View_shader_state&) = delete;

    // The whole program with its code (initial build).
    void build(const keldo::prj::model::View& view);
    // Only the values of the named values: the code stays.
    void refresh(const keldo::prj::model::View& view);
    View_sources sources(bool es) const;
    void for_each_uniform(const Uniform_visitor& visit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The composite program over that many layers.
View_sources composite_sources(std::size_t view_count, bool es);

} // namespace keldo::prj::qt::scenegraph
