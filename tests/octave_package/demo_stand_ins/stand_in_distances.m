function [mean_distance, distances] = stand_in_distances()
% The distances demo_picture_test has chosen for the next picture.
global demo_stand_in_distances
distances = demo_stand_in_distances;
mean_distance = mean(distances);
end
