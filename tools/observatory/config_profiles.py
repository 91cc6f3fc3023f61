"""Saved configurations of the Configuration Agent: a profile keeps the loaded
drivers and, when device profiles are saved (AUTOSAVE_DEVICE_CONFIGS), the
values of the other agents' writable number, text and switch properties.
Loading one loads its drivers, unloads the others when UNLOAD_UNUSED_DRIVERS
is on (never the Configuration Agent itself) and gives the values back."""

KEPT_KINDS = ("number", "text", "switch")


def snapshot(obs, config_device, with_values):
    """The profile of the observatory as it is now."""
    profile = {"drivers": sorted(obs.drivers), "values": {}}
    if not with_values:
        return profile
    for device, agent in obs.devices.items():
        if device == config_device:
            continue
        for name in agent.order:
            prop = agent.props[name]
            if prop.perm == "ro" or prop.kind not in KEPT_KINDS or name == "FILTER_RELATED_AGENT_LIST":
                continue
            profile["values"][(device, name)] = [(i.name, i.value) for i in prop.items]
    return profile


def restore(obs, config_device, profile, unload_unused):
    """Drivers first, then the kept values, each property published once."""
    wanted = set(profile["drivers"])
    if unload_unused:
        for driver, device in list(obs.drivers.items()):
            if driver not in wanted and device != config_device:
                obs.unload(driver)
    for driver in profile["drivers"]:
        obs.load(driver)
    for (device, name), items in profile["values"].items():
        agent = obs.devices.get(device)
        prop = agent.props.get(name) if agent else None
        if prop is None:
            continue
        values = dict(items)
        for i in prop.items:
            if i.name in values:
                i.value, i.target = values[i.name], None
        obs.update(prop)
