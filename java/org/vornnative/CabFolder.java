package org.vornnative;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * One folder of a cabinet: the files compressed together, each with the name
 * it is stored under. Immutable; {@link #with(Path)} and
 * {@link #with(Path, String)} give a new folder with one more entry.
 *
 * <p>A relative file is read from the cabinet's folder, whatever the
 * program's current directory; an absolute one is read where it is. By
 * default a file is stored under its path as given (relative paths keep
 * their folders, "docs/a.txt"); {@link #with(Path, String)} names it
 * otherwise. Folders in a stored name are separated by '/' (or by '\' on
 * Windows) and reach the cabinet as its own separator '\'.
 */
public final class CabFolder {
    private final List<Path> files;
    private final List<String> names;

    private CabFolder(List<Path> files, List<String> names) {
        this.files = Collections.unmodifiableList(files);
        this.names = Collections.unmodifiableList(names);
    }

    /**
     * A folder of the given files, each stored under its path as given.
     *
     * @param files the files, in the order they are stored
     * @return the folder
     * @throws NullPointerException when files or one of them is null
     */
    public static CabFolder of(Path... files) {
        CabFolder folder = new CabFolder(new ArrayList<Path>(), new ArrayList<String>());
        for (Path file : files) folder = folder.with(file);
        return folder;
    }

    /**
     * This folder with one more file, stored under its path as given.
     *
     * @param file the file
     * @return a new folder; this one is unchanged
     * @throws NullPointerException when file is null
     */
    public CabFolder with(Path file) {
        return with(file, Objects.requireNonNull(file, "file").toString());
    }

    /**
     * This folder with one more file, stored under the given name.
     *
     * @param file the file
     * @param name the name it is stored under, such as "docs/readme.txt"
     * @return a new folder; this one is unchanged
     * @throws NullPointerException when file or name is null
     */
    public CabFolder with(Path file, String name) {
        List<Path> moreFiles = new ArrayList<>(files);
        moreFiles.add(Objects.requireNonNull(file, "file"));
        List<String> moreNames = new ArrayList<>(names);
        moreNames.add(Objects.requireNonNull(name, "name"));
        return new CabFolder(moreFiles, moreNames);
    }

    /**
     * The files, in the order they are stored.
     *
     * @return an unmodifiable list
     */
    public List<Path> files() {
        return files;
    }

    /**
     * The names the files are stored under, one for each file.
     *
     * @return an unmodifiable list
     */
    public List<String> names() {
        return names;
    }
}
