function [mean_distance, distances] = corbisk(varargin)
% Stands in for the plug-in while demo_picture_test draws coded points.
[mean_distance, distances] = stand_in_distances();
end
