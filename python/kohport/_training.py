"""Arguments of kohport.train and kohport.dask.train, checked once for both."""

import numbers

from . import _kohport

_MODES = ("batch", "online")
_NEIGHBOURHOODS = ("gaussian", "bubble", "cutgaussian")
_SCHEDULES = ("linear", "exponential")
_TOPOLOGIES = ("rectangular", "hexagonal")


def _word(name, value, choices):
    if not isinstance(value, str) or value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, choices))}, not {value!r}")
    return value


def _number(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"{name} must be a number, not {value!r}")
    return float(value)


def _pair(name, value, default_end):
    """None, a number (the start) or a (start, end) pair."""
    if value is None:
        return None, default_end
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name} must be a number or a pair (start, end), not {value!r}")
        return _number(name, value[0]), _number(name, value[1])
    return _number(name, value), default_end


def _integer(name, value, low):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < low:
        raise ValueError(f"{name} must be an integer of at least {low}, not {value!r}")
    return int(value)


def arguments(grid, init, topology, toroidal, epochs, mode, neighbourhood, radius, rate, schedule,
              seed):
    """(sizes, topology, toroidal, init, options) checked; sizes and topology
    come from init when it is a Map."""
    if init is not None and not isinstance(init, str) and not isinstance(init, _kohport.Map):
        raise ValueError(f"init must be 'random', 'pca' or a kohport.Map, not {init!r}")
    if isinstance(init, str):
        _word("init", init, ("random", "pca"))
    topology = _word("topology", topology, _TOPOLOGIES)
    if not isinstance(toroidal, bool):
        raise ValueError(f"toroidal must be True or False, not {toroidal!r}")
    if grid is not None:
        if isinstance(grid, numbers.Integral) and not isinstance(grid, bool):
            grid = (grid,)
        try:
            sizes = [_integer("grid sizes", g, 1) for g in grid]
        except TypeError:
            raise ValueError(f"grid must be a tuple of sizes such as (10, 8), not {grid!r}") from None
        if not sizes:
            raise ValueError("grid must have at least one size")
    else:
        sizes = None
    if isinstance(init, _kohport.Map):
        own, shape, torus = _kohport._grid_of(init)
        if sizes is not None and list(sizes) != list(own):
            raise ValueError(f"grid {tuple(sizes)} disagrees with the initial map's grid {tuple(own)}")
        sizes, topology, toroidal = list(own), shape, torus
    elif sizes is None:
        raise ValueError("grid is needed unless init is a kohport.Map")
    else:
        _kohport._check_grid(sizes, topology, toroidal)
    radius0, radius1 = _pair("radius", radius, 1.0)
    rate0, rate1 = _pair("rate", rate, 0.01)
    options = {
        "epochs": _integer("epochs", epochs, 1),
        "mode": _word("mode", mode, _MODES),
        "neighbourhood": _word("neighbourhood", neighbourhood, _NEIGHBOURHOODS),
        "schedule": _word("schedule", schedule, _SCHEDULES),
        "radius0": radius0,
        "radius1": radius1,
        "rate0": 0.05 if rate0 is None else rate0,
        "rate1": rate1,
        "seed": _integer("seed", seed, 0),
    }
    if options["seed"] >= 2**64:
        raise ValueError("seed must be below 2**64")
    _kohport._check_options(options)
    return sizes, topology, toroidal, init, options
