#pragma once
// An off-screen view drawn into a texture (map, satellite and sight pictures, impostor bakes).
// Cameras under it draw into it. With own_world the visuals under it form a world of their own;
// else it shows the main world.
#include <memory>

#include "engine/core/node.h"
#include "engine/render/environment.h"
#include "engine/render/resources.h"

namespace eng {

class RenderWorld;
class Camera;
class Renderer;

class Viewport : public Node {
public:
    enum class Update { Disabled, Once, Always };
    explicit Viewport(std::string name = {}, int w = 256, int h = 256, bool own_world = false);
    ~Viewport() override;

    int width() const { return _w; }
    int height() const { return _h; }
    void set_size(int w, int h);
    Update update = Update::Always;
    // Drawn frames since it entered the tree (bakes wait for two).
    uint64_t drawn_frames() const { return _drawn; }
    // Used instead of the world's environment when set.
    EnvironmentPtr environment;
    bool shadows = false;
    // A texture that shows the picture (usable in any material).
    TexturePtr texture() const { return _texture; }
    // The last drawn picture, top row first (empty when headless or never drawn).
    Image read_image() const;

    bool has_own_world() const { return _own_world != nullptr; }
    RenderWorld* own_world() const { return _own_world.get(); }
    Camera* camera() const { return _camera; }
    void set_camera(Camera* c) { _camera = c; }

    // Kept by the device.
    uint32_t gl_fbo = 0;
    uint32_t gl_depth = 0;
    void mark_drawn() { ++_drawn; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    int _w, _h;
    std::unique_ptr<RenderWorld> _own_world;
    Camera* _camera = nullptr;
    TexturePtr _texture;
    Renderer* _renderer = nullptr;
    uint64_t _drawn = 0;
};

}  // namespace eng
